/*
 * Checks and reads a module file with pread alone, so the descriptor's offset never moves. The ELF
 * header is checked for magic, 64-bit class, byte order and machine. The section headers are then
 * read, and each section's name is looked up in the section name table until ".montaja_identity"
 * is found. That section's NUL-terminated content becomes the identity.
 */
#include "compose/codecs/module_identity.h"

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace montaja {
namespace {

constexpr char kSectionName[] = ".montaja_identity";
// Any identity section longer than this fails rather than being read.
constexpr Elf64_Xword kMaxIdentity = 256;

// Loops because pread may return fewer bytes than asked; the end of the file or an error fails.
bool readAt(int fd, void* into, std::size_t size, Elf64_Off offset) {
  auto* bytes = static_cast<char*>(into);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (got <= 0) return false;
    bytes += got;
    size -= static_cast<std::size_t>(got);
    offset += static_cast<Elf64_Off>(got);
  }
  return true;
}

#if defined(__x86_64__)
constexpr Elf64_Half kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr Elf64_Half kMachine = EM_AARCH64;
#else
#error "the ELF machine of this architecture is not known here"
#endif

bool isThisMachines(const Elf64_Ehdr& header) {
  const unsigned char order = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
  return std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
         header.e_ident[EI_CLASS] == ELFCLASS64 && header.e_ident[EI_DATA] == order &&
         header.e_machine == kMachine;
}

}  // namespace

bool isElfOfThisMachine(int fd) {
  Elf64_Ehdr header;
  return readAt(fd, &header, sizeof header, 0) && isThisMachines(header);
}

bool readModuleIdentity(int fd, std::string& identity) {
  Elf64_Ehdr header;
  if (!readAt(fd, &header, sizeof header, 0) || !isThisMachines(header) ||
      header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shstrndx >= header.e_shnum) {
    return false;
  }
  std::vector<Elf64_Shdr> sections(header.e_shnum);
  if (!readAt(fd, sections.data(), sections.size() * sizeof(Elf64_Shdr), header.e_shoff)) {
    return false;
  }
  const Elf64_Shdr& names = sections[header.e_shstrndx];
  // The buffer includes the terminating NUL, so only the exact name matches, not a longer name
  // beginning with it.
  char name[sizeof kSectionName];
  for (const Elf64_Shdr& section : sections) {
    // A name whose full buffer would not fit inside the name table is skipped.
    if (section.sh_name >= names.sh_size || names.sh_size - section.sh_name < sizeof name ||
        !readAt(fd, name, sizeof name, names.sh_offset + section.sh_name) ||
        std::memcmp(name, kSectionName, sizeof name) != 0) {
      continue;
    }
    // The first section with the name decides the result: a wrong type, an empty section or an
    // oversized one fails.
    if (section.sh_type != SHT_PROGBITS || section.sh_size == 0 || section.sh_size > kMaxIdentity) {
      return false;
    }
    std::string bytes(section.sh_size, '\0');
    // The last byte must be NUL; assigning from c_str keeps only what comes before the first NUL.
    if (!readAt(fd, &bytes[0], bytes.size(), section.sh_offset) || bytes.back() != '\0') return false;
    identity.assign(bytes.c_str());
    return true;
  }
  return false;
}

}  // namespace montaja
