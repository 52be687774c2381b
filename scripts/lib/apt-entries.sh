# Sourced: copies this machine's own apt entries for its release into a
# file of the project's, so that no archive address is written anywhere
# but where the machine already keeps it.
#   copy_apt_entries NAME TYPES [SUITE]
# writes /etc/apt/sources.list.d/NAME.sources (from the deb822 files) and
# NAME.list (from the one-line ones) with the entries' type set to TYPES
# ("deb-src", or "deb deb-src"). Without SUITE it copies every enabled
# "deb" entry whose suites are the release's (bookworm, bookworm-updates,
# bookworm-security); with SUITE, those of the release itself, their suite
# changed to SUITE. Fails when there is none. The project's own entries
# (montaja-*) are never copied.

copy_apt_entries() {  # copy_apt_entries <name> <types> [suite]
  local name=$1 types=$2 suite=${3:-} codename parts file
  codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
  parts=/etc/apt/sources.list.d
  local out_sources=$parts/$name.sources out_list=$parts/$name.list
  shopt -s nullglob
  : >"$out_sources.new"
  for file in "$parts"/*.sources; do
    case $file in "$parts"/montaja-*) continue ;; esac
    awk -v codename="$codename" -v types="$types" -v suite="$suite" '
      function ours(s) { return suite == "" ? index(s, codename) == 1 : s == codename }
      function flush() {
        if (para != "" && is_deb && for_release && enabled) {
          printf "Types: %s\n%s", types, para
          if (suite != "") printf "Suites: %s\n", suite
          printf "\n"
        }
        para = ""; is_deb = 0; for_release = 0; enabled = 1
      }
      BEGIN { enabled = 1 }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      /^Types:/ { is_deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); next }
      /^Suites:/ {
        for (i = 2; i <= NF; i++) if (ours($i)) for_release = 1
        if (suite != "") next
      }
      /^Enabled:/ { if (tolower($2) == "no") enabled = 0 }
      { para = para $0 "\n" }
      END { flush() }' "$file" >>"$out_sources.new"
  done
  mv "$out_sources.new" "$out_sources"
  [ -s "$out_sources" ] || rm -f "$out_sources"

  # One-line format: "deb [options] URI SUITE COMPONENTS...".
  : >"$out_list.new"
  for file in /etc/apt/sources.list "$parts"/*.list; do
    [ -f "$file" ] || continue
    case $file in "$parts"/montaja-*) continue ;; esac
    awk -v codename="$codename" -v types="$types" -v suite="$suite" '
      $1 == "deb" {
        i = 2  # the URI, after any [options]
        if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if (suite == "" ? index($(i + 1), codename) == 1 : $(i + 1) == codename) {
          if (suite != "") $(i + 1) = suite
          n = split(types, each, " ")
          for (t = 1; t <= n; t++) { $1 = each[t]; print }
        }
      }' "$file" >>"$out_list.new"
  done
  mv "$out_list.new" "$out_list"
  [ -s "$out_list" ] || rm -f "$out_list"

  if [ ! -e "$out_sources" ] && [ ! -e "$out_list" ]; then
    echo "apt entries: no entry of $codename to copy" >&2
    return 1
  fi
}
