#include "compose/codecs/heif_items.h"

#include <algorithm>
#include <map>
#include <vector>

#include "compose/base/bounded_bytes.h"

namespace montaja {
namespace {

constexpr std::uint64_t kMaxCodedImages = kMaxHeifCodedImages;
// How far tiles are counted, for the message: a loop of references stops there.
constexpr std::uint64_t kCountedImages = 1 << 20;
constexpr std::uint64_t kMaxProfileBytes = kMaxHeifProfileBytes;
constexpr std::uint64_t kMaxItems = kMaxHeifItems;
// Deeper than any real file nests derived items.
constexpr int kMaxDepth = 8;

// The boxes of `span`: calls visit(type, body) for each, and stops at a box
// that does not fit.
template <typename Visit>
void forEachBox(const BoundedBytes& span, Visit visit) {
  std::uint64_t size = 0;
  for (std::size_t at = 0; span.has(at, 8) && span.number(at, 4, size); at += size) {
    std::uint64_t header = 8;
    if (size == 1 && span.number(at + 8, 8, size)) header = 16;
    if (size == 0) size = span.size() - at;
    if (size < header || !span.has(at, size)) return;
    visit(std::string(reinterpret_cast<const char*>(span.at(at + 4)), 4),
          BoundedBytes(span.at(at + header), size - header));
  }
}

// The first box of `type` in `span`, or an empty one.
BoundedBytes firstBox(const BoundedBytes& span, const char* type) {
  BoundedBytes found(nullptr, 0);
  bool seen = false;
  forEachBox(span, [&](const std::string& inner, const BoundedBytes& box) {
    if (!seen && inner == type) found = box, seen = true;
  });
  return found;
}

// The box's body after its version and flags, or an empty one.
BoundedBytes afterVersion(const BoundedBytes& box) {
  return box.has(0, 4) ? BoundedBytes(box.at(4), box.size() - 4) : BoundedBytes(nullptr, 0);
}

BoundedBytes lastMeta(const unsigned char* file, std::size_t count) {
  BoundedBytes meta(nullptr, 0);
  forEachBox(BoundedBytes(file, count), [&](const std::string& type, const BoundedBytes& box) {
    if (type == "meta") meta = box;
  });
  return afterVersion(meta);
}

struct Size {
  std::uint64_t width = 0, height = 0;
  bool known = false;
};

struct Item {
  std::string type;
  Size declared;                       // its ispe
  BoundedBytes data{nullptr, 0};       // its bytes, when in one extent of the file or idat
};

// The items, their references and what they declare.
struct Items {
  std::map<std::uint64_t, Item> items;
  std::multimap<std::uint64_t, std::uint64_t> madeOf;       // 'dimg'
  std::multimap<std::uint64_t, std::uint64_t> auxiliaryOf;  // 'auxl', reversed
  std::uint64_t infeBoxes = 0;
};

void readTypes(const BoundedBytes& iinf, Items& out) {
  const std::size_t start = 4 + (iinf.byteAt(0) > 0 ? 4 : 2);  // after the entry count
  if (!iinf.has(start, 0)) return;
  forEachBox(BoundedBytes(iinf.at(start), iinf.size() - start),
             [&](const std::string& type, const BoundedBytes& infe) {
               const int version = infe.byteAt(0);
               if (type == "infe") ++out.infeBoxes;
               if (type != "infe" || version < 2) return;  // older ones name no type
               const int idBytes = version == 2 ? 2 : 4;
               std::uint64_t id = 0;
               if (!infe.number(4, idBytes, id) || !infe.has(4 + idBytes + 2, 4)) return;
               out.items[id].type.assign(reinterpret_cast<const char*>(infe.at(4 + idBytes + 2)), 4);
             });
}

void readReferences(const BoundedBytes& iref, Items& out) {
  const int idBytes = iref.byteAt(0) > 0 ? 4 : 2;  // version 0: 16-bit item ids
  forEachBox(afterVersion(iref), [&](const std::string& type, const BoundedBytes& ref) {
    std::uint64_t from = 0, items = 0, to = 0;
    if (!ref.number(0, idBytes, from) || !ref.number(idBytes, 2, items)) return;
    for (std::uint64_t i = 0; i < items && ref.number(idBytes + 2 + i * idBytes, idBytes, to); ++i) {
      if (type == "dimg") out.madeOf.emplace(from, to);
      if (type == "auxl") out.auxiliaryOf.emplace(to, from);
    }
  });
}

// Each item's ispe: the first one among its associated properties.
void readSizes(const BoundedBytes& iprp, Items& out) {
  std::vector<Size> properties;
  forEachBox(firstBox(iprp, "ipco"), [&](const std::string& type, const BoundedBytes& box) {
    Size size;
    if (type == "ispe") {
      size.known = box.number(4, 4, size.width) && box.number(8, 4, size.height);
    }
    properties.push_back(size);
  });
  forEachBox(iprp, [&](const std::string& type, const BoundedBytes& ipma) {
    if (type != "ipma") return;
    const int idBytes = ipma.byteAt(0) < 1 ? 2 : 4;
    const int indexBytes = (ipma.byteAt(3) & 1) ? 2 : 1;
    const std::uint64_t indexMask = indexBytes == 2 ? 0x7FFF : 0x7F;
    std::uint64_t entries = 0;
    std::size_t at = 8;
    if (!ipma.number(4, 4, entries)) return;
    for (std::uint64_t e = 0; e < entries; ++e) {
      std::uint64_t id = 0, associations = 0, index = 0;
      if (!ipma.number(at, idBytes, id) || !ipma.number(at + idBytes, 1, associations)) return;
      at += idBytes + 1;
      for (std::uint64_t a = 0; a < associations; ++a, at += indexBytes) {
        if (!ipma.number(at, indexBytes, index)) return;
        index &= indexMask;
        Item& item = out.items[id];
        if (!item.declared.known && index >= 1 && index <= properties.size()) {
          item.declared = properties[index - 1];
        }
      }
    }
  });
}

// The bytes of derived items (grid and overlay data), when in one extent.
void readData(const BoundedBytes& iloc, const BoundedBytes& idat, const BoundedBytes& file,
              Items& out) {
  const int version = iloc.byteAt(0);
  const int offsetBytes = iloc.byteAt(4) >> 4, lengthBytes = iloc.byteAt(4) & 15;
  const int baseBytes = iloc.byteAt(5) >> 4, indexBytes = version >= 1 ? iloc.byteAt(5) & 15 : 0;
  const int idBytes = version < 2 ? 2 : 4;
  std::uint64_t items = 0;
  if (!iloc.number(6, idBytes, items)) return;
  std::size_t at = 6 + idBytes;
  for (std::uint64_t i = 0; i < items; ++i) {
    std::uint64_t id = 0, method = 0, base = 0, extents = 0;
    if (!iloc.number(at, idBytes, id)) return;
    at += idBytes;
    if (version >= 1 && !iloc.number(at, 2, method)) return;
    at += version >= 1 ? 2 : 0;
    if (!iloc.number(at + 2, baseBytes, base) || !iloc.number(at + 2 + baseBytes, 2, extents)) return;
    at += 2 + baseBytes + 2;
    for (std::uint64_t e = 0; e < extents; ++e) {
      std::uint64_t offset = 0, length = 0;
      at += indexBytes;
      if (!iloc.number(at, offsetBytes, offset) || !iloc.number(at + offsetBytes, lengthBytes, length)) return;
      at += offsetBytes + lengthBytes;
      const BoundedBytes& source = (method & 15) == 1 ? idat : file;
      const std::uint64_t from = base + offset;
      if (extents == 1 && from >= base && source.has(from, length)) {
        out.items[id].data = BoundedBytes(source.at(from), length);
      }
    }
  }
}

Items readItems(const unsigned char* file, std::size_t count) {
  const BoundedBytes meta = lastMeta(file, count);
  Items out;
  readTypes(firstBox(meta, "iinf"), out);
  readReferences(firstBox(meta, "iref"), out);
  readSizes(firstBox(meta, "iprp"), out);
  readData(firstBox(meta, "iloc"), firstBox(meta, "idat"), BoundedBytes(file, count), out);
  return out;
}

std::string sizeText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

std::string itemText(std::uint64_t id) { return "HEIF item " + std::to_string(id); }

// The output size a grid's or overlay's data gives (`at`: where it starts).
bool outputSize(const BoundedBytes& data, std::size_t at, Size& size) {
  const int bytes = (data.byteAt(1) & 1) ? 4 : 2;
  return data.number(at, bytes, size.width) && data.number(at + bytes, bytes, size.height);
}

// A grid's or overlay's output size (its data from `at`) into `output`,
// or why it is refused: cut short, or larger than the item declares.
std::string outputRefusal(std::uint64_t id, const Item& item, std::size_t at,
                          const std::string& kind, Size& output) {
  if (!outputSize(item.data, at, output)) return itemText(id) + ": its " + kind + " data is cut short";
  if (output.width <= item.declared.width && output.height <= item.declared.height) return "";
  return itemText(id) + (kind == "overlay" ? " is an " : " is a ") + kind + " of " +
         sizeText(output.width, output.height) + " pixels, more than the " +
         sizeText(item.declared.width, item.declared.height) + " it declares";
}

// A grid of equal tiles that covers its output and has none wholly outside.
std::string gridRefusal(std::uint64_t id, const Item& grid, const Items& all) {
  const int rows = grid.data.byteAt(2) + 1, columns = grid.data.byteAt(3) + 1;
  Size output;
  const std::string larger = outputRefusal(id, grid, 4, "grid", output);
  if (!larger.empty()) return larger;
  const auto tiles = all.madeOf.equal_range(id);
  Size tile;
  for (auto part = tiles.first; part != tiles.second; ++part) {
    const auto found = all.items.find(part->second);
    // A tile that is no item: libheif refuses the grid with its own reason.
    if (found == all.items.end() || found->second.type.empty()) continue;
    const Size size = found->second.declared;
    if (!size.known || (tile.known && (size.width != tile.width || size.height != tile.height))) {
      return itemText(id) + " is a grid of tiles of no size or of different sizes";
    }
    tile = size;
  }
  if (!tile.known || tile.width * columns < output.width || tile.height * rows < output.height ||
      tile.width * (columns - 1) >= output.width || tile.height * (rows - 1) >= output.height) {
    return itemText(id) + " is a grid of " + std::to_string(columns) + " x " +
           std::to_string(rows) + " tiles of " + sizeText(tile.width, tile.height) +
           " that do not fit its " + sizeText(output.width, output.height) + " pixels";
  }
  return std::string();
}

// What a derived item makes against what it declares.
std::string derivedRefusal(std::uint64_t id, const Items& all) {
  const auto found = all.items.find(id);
  if (found == all.items.end() || !found->second.declared.known) {
    return itemText(id) + " is made of other items but declares no size";
  }
  const Item& item = found->second;
  if (item.type == "grid") return gridRefusal(id, item, all);
  if (item.type == "iovl") {
    Size output;
    return outputRefusal(id, item, 10, "overlay", output);
  }
  const auto parts = all.madeOf.equal_range(id);
  for (auto part = parts.first; part != parts.second; ++part) {
    const auto made = all.items.find(part->second);
    const Size size = made == all.items.end() ? Size() : made->second.declared;
    if (!size.known || size.width > item.declared.width || size.height > item.declared.height) {
      return itemText(id) + " derives from an item larger than the " +
             sizeText(item.declared.width, item.declared.height) + " it declares";
    }
  }
  return std::string();
}

// Walks what a decode of `id` reaches, adding its coded images to `images`
// (no further than past `limit`); the first refusal found.
std::string walk(const Items& all, std::uint64_t id, std::uint64_t limit, std::uint64_t& images,
                 int depth) {
  if (depth > kMaxDepth) {
    images = limit + 1;  // a loop of references
    return std::string();
  }
  const auto parts = all.madeOf.equal_range(id);
  if (parts.first == parts.second) {
    ++images;
  } else {
    const std::string refusal = derivedRefusal(id, all);
    if (!refusal.empty()) return refusal;
  }
  for (auto part = parts.first; part != parts.second && images <= limit; ++part) {
    const std::string refusal = walk(all, part->second, limit, images, depth + 1);
    if (!refusal.empty()) return refusal;
  }
  const auto auxiliary = all.auxiliaryOf.equal_range(id);
  for (auto image = auxiliary.first; image != auxiliary.second && images <= limit; ++image) {
    const std::string refusal = walk(all, image->second, limit, images, depth + 1);
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

}  // namespace

std::string heifBoxesRefusal(const unsigned char* file, std::size_t count) {
  // libheif reads every box of the file, in every meta box.
  std::uint64_t largest = 0;
  auto inside = [](const BoundedBytes& span, const char* type, auto visit) {
    forEachBox(span, [&](const std::string& inner, const BoundedBytes& box) {
      if (inner == type) visit(box);
    });
  };
  inside(BoundedBytes(file, count), "meta", [&](const BoundedBytes& meta) {
    inside(afterVersion(meta), "iprp", [&](const BoundedBytes& iprp) {
      inside(iprp, "ipco", [&](const BoundedBytes& ipco) {
        inside(ipco, "colr", [&](const BoundedBytes& colr) {
          largest = std::max<std::uint64_t>(largest, colr.size());
        });
      });
    });
  });
  if (largest > kMaxProfileBytes) {
    return "HEIF colour profile of " + std::to_string(largest) + " bytes, more than the limit of " +
           std::to_string(kMaxProfileBytes);
  }
  Items items;
  readTypes(firstBox(lastMeta(file, count), "iinf"), items);
  if (items.infeBoxes > kMaxItems) {
    return "HEIF holds " + std::to_string(items.infeBoxes) + " items, more than the limit of " +
           std::to_string(kMaxItems);
  }
  return std::string();
}

std::string heifItemsRefusal(const unsigned char* file, std::size_t count, std::uint32_t primary) {
  const Items all = readItems(file, count);
  std::uint64_t images = 0;
  const std::string refusal = walk(all, primary, kCountedImages, images, 0);
  if (images > kMaxCodedImages) {
    return "HEIF is a grid of " + std::to_string(images) + " tiles, more than the limit of " +
           std::to_string(kMaxCodedImages);
  }
  return refusal;
}

}  // namespace montaja
