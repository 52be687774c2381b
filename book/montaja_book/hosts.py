"""A hosts file: one ssh login a line, [N/][user@]host[:port], or [N/]:
for this machine; blank lines and lines starting with # are skipped.

parallel takes the words of a hosts line before its last space for an ssh
command to run, and stops on a line it cannot parse: every line that is no
login is refused before anything runs, and parallel reads the logins from a
copy of ours.
"""

import re

from montaja_book.manifest import read_lines

CORES = re.compile(r'[1-9][0-9]{0,3}')
USER = re.compile(r'[A-Za-z_][A-Za-z0-9._-]{0,31}')
HOST_PORT = re.compile(r'(\[[^\]]*\]|[^\]:\[]*)(:(.*))?', re.DOTALL)
IPV6 = re.compile(r'\[[0-9A-Fa-f:]+\]')
OCTET = r'(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])'
IPV4 = re.compile(rf'({OCTET}\.){{3}}{OCTET}')
LABEL = r'[A-Za-z0-9]([A-Za-z0-9-]{0,61}[A-Za-z0-9])?'
DNS_NAME = re.compile(rf'{LABEL}(\.{LABEL})*')
PORT = re.compile(r'[1-9][0-9]{0,4}')
SPACE = ' \t\n\r\v\f'


def host_problem(host):
    """Why HOST is no DNS name, IPv4 or [IPv6] address, or None."""
    if IPV6.fullmatch(host) and host.count(':') >= 2:
        return None
    if IPV4.fullmatch(host):
        return None
    if not re.fullmatch(r'[0-9.]*', host) and len(host) <= 253 and DNS_NAME.fullmatch(host):
        return None
    return 'no host name, IPv4 address or bracketed IPv6 address'


def login_problem(login):
    """Why LOGIN is no [N/][user@]host[:port] or [N/]:, or None."""
    if any(space in login for space in SPACE):
        return 'a login has no spaces (ssh options go in ~/.ssh/config or PARALLEL_SSH)'
    rest = login
    if '/' in rest:
        cores, rest = rest.split('/', 1)
        if not CORES.fullmatch(cores):
            return 'no number of cores (1 to 9999) before /'
    if rest == ':':
        return None
    if '@' in rest:
        user, rest = rest.split('@', 1)
        if not USER.fullmatch(user):
            return 'no user name (letters, digits, . _ -) before @'
    parts = HOST_PORT.fullmatch(rest)
    if not parts:
        return 'no host[:port] (an IPv6 address goes in brackets)'
    problem = host_problem(parts[1])
    if problem or parts[2] is None:
        return problem
    port = parts[3]
    if PORT.fullmatch(port) and int(port) <= 65535:
        return None
    return 'no port (1 to 65535) after the host'


def read_logins(path):
    """The logins PATH lists, and (line number, login, reason) for each line
    that is none."""
    logins, problems = [], []
    for number, row in read_lines(path):
        login = row.strip(SPACE)
        if not login or login.startswith('#'):
            continue
        problem = login_problem(login)
        if problem:
            problems.append((number, login, problem))
        else:
            logins.append(login)
    return logins, problems
