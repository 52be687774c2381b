#include "compose/codecs/heif_items.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "compose/base/bounded_bytes.h"
#include "compose/codecs/heif_coded_size.h"

namespace montaja {
namespace {

constexpr std::uint64_t kMaxCodedImages = kMaxHeifCodedImages;
// How far tiles are counted, for the message: a loop of references stops there.
constexpr std::uint64_t kCountedImages = 1 << 20;
constexpr std::uint64_t kMaxProfileBytes = kMaxHeifProfileBytes;
constexpr std::uint64_t kMaxItems = kMaxHeifItems;
// Deeper than any real file nests derived items.
constexpr int kMaxDepth = 8;
// Far more pieces than any writer splits an item into; each costs a read
// of the box that may hold no bytes at all.
constexpr std::uint64_t kMaxExtents = 32;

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
  BoundedBytes config{nullptr, 0};     // its hvcC or av1C box's body
  BoundedBytes nclx{nullptr, 0};       // its colr box's body, when of type nclx
  std::vector<BoundedBytes> extents;   // its bytes, in the file or idat
  std::uint64_t method = 0;            // how its iloc entry builds them
  bool located = false, outside = false;
  // How many boxes name it where libheif reads one.
  int infes = 0, locations = 0, rows = 0, sizes = 0, configs = 0;
};

// The items, their references and what they declare.
struct Items {
  std::map<std::uint64_t, Item> items;
  std::multimap<std::uint64_t, std::uint64_t> madeOf;       // 'dimg'
  std::multimap<std::uint64_t, std::uint64_t> auxiliaryOf;  // 'auxl', reversed
  std::uint64_t infeBoxes = 0;
  // The first thing read that libheif may read otherwise (it takes the
  // first of two boxes where this reading would take the last or both), or
  // that is no file at all.
  std::string conflict;
};

std::string itemText(std::uint64_t id) { return "HEIF item " + std::to_string(id); }

void conflict(Items& out, const std::string& why) {
  if (out.conflict.empty()) out.conflict = why;
}

// One name for an item counted: the second is a conflict.
void countName(Items& out, int& names, std::uint64_t id, const std::string& what) {
  if (++names == 2) conflict(out, itemText(id) + " has two " + what);
}

void readTypes(const BoundedBytes& iinf, Items& out) {
  const std::size_t start = 4 + (iinf.byteAt(0) > 0 ? 4 : 2);  // after the entry count
  if (!iinf.has(start, 0)) return;
  forEachBox(BoundedBytes(iinf.at(start), iinf.size() - start),
             [&](const std::string& type, const BoundedBytes& infe) {
               if (type != "infe") return;
               ++out.infeBoxes;
               const int version = infe.byteAt(0);
               const int idBytes = version < 3 ? 2 : 4;
               std::uint64_t id = 0;
               if (!infe.number(4, idBytes, id)) return;
               Item& item = out.items[id];
               countName(out, item.infes, id, "item information boxes (infe)");
               // Older ones name no type.
               if (version >= 2 && infe.has(4 + idBytes + 2, 4)) {
                 item.type.assign(reinterpret_cast<const char*>(infe.at(4 + idBytes + 2)), 4);
               }
             });
}

void readReferences(const BoundedBytes& iref, Items& out) {
  const int idBytes = iref.byteAt(0) > 0 ? 4 : 2;  // version 0: 16-bit item ids
  std::set<std::pair<std::uint64_t, std::string>> read;
  forEachBox(afterVersion(iref), [&](const std::string& type, const BoundedBytes& ref) {
    std::uint64_t from = 0, items = 0, to = 0;
    if (!ref.number(0, idBytes, from) || !ref.number(idBytes, 2, items)) return;
    if ((type == "dimg" || type == "auxl") && !read.emplace(from, type).second) {
      conflict(out, itemText(from) + " has two '" + type + "' references");
    }
    for (std::uint64_t i = 0; i < items && ref.number(idBytes + 2 + i * idBytes, idBytes, to); ++i) {
      if (type == "dimg") out.madeOf.emplace(from, to);
      if (type == "auxl") out.auxiliaryOf.emplace(to, from);
    }
  });
}

struct Property {
  std::string type;
  BoundedBytes body{nullptr, 0};
};

// What an item's associated property says of it.
void associate(Items& out, std::uint64_t id, const Property& property) {
  Item& item = out.items[id];
  if (property.type == "ispe") {
    countName(out, item.sizes, id, "sizes (ispe)");
    item.declared.known = property.body.number(4, 4, item.declared.width) &&
                          property.body.number(8, 4, item.declared.height);
  } else if (property.type == "hvcC" || property.type == "av1C") {
    countName(out, item.configs, id, "decoder configurations (" + property.type + ")");
    item.config = property.body;
  } else if (property.type == "colr" && property.body.startsWith(0, "nclx", 4)) {
    item.nclx = property.body;
  }
}

// Each item's size and decoder configuration.
void readProperties(const BoundedBytes& iprp, Items& out) {
  std::vector<Property> properties;
  forEachBox(firstBox(iprp, "ipco"), [&](const std::string& type, const BoundedBytes& box) {
    properties.push_back({type, box});
  });
  const BoundedBytes ipma = firstBox(iprp, "ipma");
  const int idBytes = ipma.byteAt(0) < 1 ? 2 : 4;
  const int indexBytes = (ipma.byteAt(3) & 1) ? 2 : 1;
  const std::uint64_t indexMask = indexBytes == 2 ? 0x7FFF : 0x7F;
  std::uint64_t entries = 0;
  std::size_t at = 8;
  if (!ipma.number(4, 4, entries)) return;
  for (std::uint64_t e = 0; e < entries; ++e) {
    std::uint64_t id = 0, associations = 0, index = 0;
    if (!ipma.number(at, idBytes, id) || !ipma.number(at + idBytes, 1, associations)) return;
    countName(out, out.items[id].rows, id, "rows of properties (ipma)");
    at += idBytes + 1;
    for (std::uint64_t a = 0; a < associations; ++a, at += indexBytes) {
      if (!ipma.number(at, indexBytes, index)) return;
      index &= indexMask;
      if (index >= 1 && index <= properties.size()) associate(out, id, properties[index - 1]);
    }
  }
}

// Whether a field of `bytes` in the iloc box is one the format has.
bool validFieldSize(int bytes) { return bytes == 0 || bytes == 4 || bytes == 8; }

// Where each item's bytes are.
void readLocations(const BoundedBytes& iloc, const BoundedBytes& idat, const BoundedBytes& file,
                   Items& out) {
  const int version = iloc.byteAt(0);
  const int offsetBytes = iloc.byteAt(4) >> 4, lengthBytes = iloc.byteAt(4) & 15;
  const int baseBytes = iloc.byteAt(5) >> 4, indexBytes = version >= 1 ? iloc.byteAt(5) & 15 : 0;
  const int idBytes = version < 2 ? 2 : 4;
  if (!validFieldSize(offsetBytes) || !validFieldSize(lengthBytes) || !validFieldSize(baseBytes) ||
      !validFieldSize(indexBytes)) {
    conflict(out, "HEIF item locations (iloc) give offsets in " + std::to_string(offsetBytes) +
                      " bytes, lengths in " + std::to_string(lengthBytes) + ", base offsets in " +
                      std::to_string(baseBytes) + " and indexes in " + std::to_string(indexBytes) +
                      "; each must be 0, 4 or 8");
    return;
  }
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
    if (extents > kMaxExtents) {
      conflict(out, itemText(id) + " is in " + std::to_string(extents) +
                        " pieces (iloc extents), more than the limit of " + std::to_string(kMaxExtents));
      return;
    }
    Item& item = out.items[id];
    countName(out, item.locations, id, "locations (iloc)");
    item.located = true;
    item.method = method & 15;
    for (std::uint64_t e = 0; e < extents; ++e) {
      std::uint64_t offset = 0, length = 0;
      at += indexBytes;
      if (!iloc.number(at, offsetBytes, offset) || !iloc.number(at + offsetBytes, lengthBytes, length)) return;
      at += offsetBytes + lengthBytes;
      const BoundedBytes& source = item.method == 1 ? idat : file;
      const std::uint64_t from = base + offset;
      // An extent of no length runs to the end of its source.
      if (length == 0 && source.has(from, 0)) length = source.size() - from;
      if (from >= base && source.has(from, length)) {
        item.extents.emplace_back(source.at(from), length);
      } else {
        item.outside = true;
      }
    }
  }
}

Items readItems(const unsigned char* file, std::size_t count) {
  const BoundedBytes meta = lastMeta(file, count);
  Items out;
  readTypes(firstBox(meta, "iinf"), out);
  readReferences(firstBox(meta, "iref"), out);
  readProperties(firstBox(meta, "iprp"), out);
  readLocations(firstBox(meta, "iloc"), firstBox(meta, "idat"), BoundedBytes(file, count), out);
  return out;
}

std::string sizeText(std::uint64_t width, std::uint64_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// An item type for a message: its printable characters, the rest as \xHH.
std::string typeText(const std::string& type) {
  std::string text;
  for (const unsigned char c : type) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", c);
    text += c >= 0x20 && c < 0x7F && c != '\\' ? std::string(1, static_cast<char>(c)) : hex;
  }
  return text;
}

bool isDerived(const std::string& type) { return type == "grid" || type == "iovl" || type == "iden"; }
bool isCoded(const std::string& type) { return type == "hvc1" || type == "av01"; }

// The item's data when it lies in one extent, or none.
BoundedBytes oneExtent(const Item& item) {
  return item.extents.size() == 1 && !item.outside ? item.extents[0] : BoundedBytes(nullptr, 0);
}

// The output size a grid's or overlay's data gives (`at`: where it starts).
bool outputSize(const BoundedBytes& data, std::size_t at, Size& size) {
  const int bytes = (data.byteAt(1) & 1) ? 4 : 2;
  return data.number(at, bytes, size.width) && data.number(at + bytes, bytes, size.height);
}

// A grid's or overlay's output size (its data from `at`) into `output`,
// or why it is refused: cut short, or larger than the item declares.
std::string outputRefusal(std::uint64_t id, const Item& item, std::size_t at,
                          const std::string& kind, Size& output) {
  if (!outputSize(oneExtent(item), at, output)) return itemText(id) + ": its " + kind + " data is cut short";
  if (output.width <= item.declared.width && output.height <= item.declared.height) return "";
  return itemText(id) + (kind == "overlay" ? " is an " : " is a ") + kind + " of " +
         sizeText(output.width, output.height) + " pixels, more than the " +
         sizeText(item.declared.width, item.declared.height) + " it declares";
}

// A grid of equal tiles that covers its output and has none wholly outside.
std::string gridRefusal(std::uint64_t id, const Item& grid, const Items& all) {
  const BoundedBytes data = oneExtent(grid);
  const int rows = data.byteAt(2) + 1, columns = data.byteAt(3) + 1;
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

// An overlay no larger than it declares, its layers placed right of and
// below its top-left corner: libheif reads past a layer's rows to draw one
// placed left of or above it.
std::string overlayRefusal(std::uint64_t id, const Item& overlay, const Items& all) {
  Size output;
  const std::string larger = outputRefusal(id, overlay, 10, "overlay", output);
  if (!larger.empty()) return larger;
  const BoundedBytes data = oneExtent(overlay);
  const int bytes = (data.byteAt(1) & 1) ? 4 : 2;
  const std::uint64_t sign = std::uint64_t{1} << (8 * bytes - 1);
  std::size_t at = 10 + 2 * bytes;
  const auto layers = all.madeOf.equal_range(id);
  for (auto layer = layers.first; layer != layers.second; ++layer, at += 2 * bytes) {
    std::uint64_t x = 0, y = 0;
    if (!data.number(at, bytes, x) || !data.number(at + bytes, bytes, y)) {
      return itemText(id) + ": its overlay data is cut short";
    }
    if ((x & sign) || (y & sign)) {
      auto signedText = [&](std::uint64_t v) {
        return (v & sign) ? "-" + std::to_string((sign << 1) - v) : std::to_string(v);
      };
      return itemText(id) + " is an overlay placing item " + std::to_string(layer->second) + " at " +
             signedText(x) + ", " + signedText(y) + ", left of or above its canvas";
    }
  }
  return std::string();
}

// What a derived item makes against what it declares, and parts libheif
// can look up: it takes a derived item's depth and chroma from its first
// part, and aborts when the file does not describe that part; an overlay
// and an identity item look up every part. A grid's other tiles are
// libheif's to refuse.
std::string derivedRefusal(std::uint64_t id, const Item& item, const Items& all) {
  if (!item.declared.known) return itemText(id) + " is made of other items but declares no size";
  const auto parts = all.madeOf.equal_range(id);
  for (auto part = parts.first; part != parts.second; ++part) {
    const auto found = all.items.find(part->second);
    if ((part == parts.first || item.type != "grid") &&
        (found == all.items.end() || found->second.type.empty())) {
      return itemText(id) + " is made of item " + std::to_string(part->second) +
             ", which the file does not describe";
    }
  }
  if (item.type == "grid") return gridRefusal(id, item, all);
  if (item.type == "iovl") return overlayRefusal(id, item, all);
  for (auto part = parts.first; part != parts.second; ++part) {
    const Size size = all.items.find(part->second)->second.declared;
    if (!size.known || size.width > item.declared.width || size.height > item.declared.height) {
      return itemText(id) + " derives from an item larger than the " +
             sizeText(item.declared.width, item.declared.height) + " it declares";
    }
  }
  return std::string();
}

// A coded item whose stream montaja can hold against the size it declares.
std::string codedRefusal(std::uint64_t id, const Item& item, std::size_t fileSize) {
  if (!isCoded(item.type)) {
    return item.type.empty() ? itemText(id) + " has no item information montaja can read"
                             : itemText(id) + " is coded as '" + typeText(item.type) +
                                   "', which montaja does not read";
  }
  const std::string config = item.type == "hvc1" ? "hvcC" : "av1C";
  if (!item.declared.known) return itemText(id) + " declares no size (ispe)";
  if (item.configs == 0) return itemText(id) + " has no decoder configuration (" + config + ")";
  if (!item.located || item.outside || item.method > 1) {
    return itemText(id) + "'s coded data is not where montaja can read it (iloc)";
  }
  std::vector<unsigned char> data;
  for (const BoundedBytes& extent : item.extents) {
    if (extent.size() > fileSize - data.size()) return itemText(id) + "'s coded data is longer than the file";
    data.insert(data.end(), extent.at(0), extent.at(0) + extent.size());
  }
  const std::string why = codedSizeRefusal(item.type, item.config, BoundedBytes(data.data(), data.size()),
                                           item.declared.width, item.declared.height);
  return why.empty() ? why : itemText(id) + why;
}

// What a decode of the primary item reaches: its coded images and all its
// items, counted no further than past kCountedImages, each checked once.
struct Reached {
  std::uint64_t images = 0, items = 0;
  std::set<std::uint64_t> checked;
  std::size_t fileSize = 0;
};

// Counts one more item reached; past the limit (a loop of references, or
// derived items naming each other over and over) the walk ends as having
// reached too many images.
bool reach(Reached& reached) {
  if (++reached.items <= kCountedImages) return true;
  reached.images = kCountedImages + 1;
  return false;
}

// Walks what a decode of `id` reaches; the first refusal found.
std::string walk(const Items& all, std::uint64_t id, int depth, Reached& reached) {
  if (depth > kMaxDepth) reached.images = kCountedImages + 1;
  if (depth > kMaxDepth || !reach(reached)) return std::string();
  const auto found = all.items.find(id);
  const Item none;
  const Item& item = found == all.items.end() ? none : found->second;
  const bool derived = isDerived(item.type);
  if (!derived) ++reached.images;
  if (reached.checked.insert(id).second) {
    const std::string refusal =
        derived ? derivedRefusal(id, item, all) : codedRefusal(id, item, reached.fileSize);
    if (!refusal.empty()) return refusal;
  }
  const auto parts = derived ? all.madeOf.equal_range(id) : std::make_pair(all.madeOf.end(), all.madeOf.end());
  for (auto part = parts.first; part != parts.second && reached.images <= kCountedImages; ++part) {
    // A grid's tile that is no image is libheif's to refuse.
    const auto tile = all.items.find(part->second);
    if (tile == all.items.end() || tile->second.type.empty()) {
      reach(reached);
      continue;
    }
    const std::string refusal = walk(all, part->second, depth + 1, reached);
    if (!refusal.empty()) return refusal;
  }
  const auto auxiliary = all.auxiliaryOf.equal_range(id);
  for (auto image = auxiliary.first; image != auxiliary.second && reached.images <= kCountedImages; ++image) {
    const std::string refusal = walk(all, image->second, depth + 1, reached);
    if (!refusal.empty()) return refusal;
  }
  return std::string();
}

// At most one of each box libheif reads one of: it takes the first, and
// its versions differ on whether they merge the others.
std::string twoBoxesRefusal(const unsigned char* file, std::size_t count) {
  std::string refusal;
  auto once = [&](const BoundedBytes& span, std::initializer_list<const char*> types) {
    std::map<std::string, int> seen;
    forEachBox(span, [&](const std::string& type, const BoundedBytes&) {
      for (const char* single : types) {
        if (type == single && ++seen[type] == 2 && refusal.empty()) {
          refusal = "HEIF holds two '" + type + "' boxes";
        }
      }
    });
  };
  once(BoundedBytes(file, count), {"meta"});
  const BoundedBytes meta = lastMeta(file, count);
  once(meta, {"iinf", "iloc", "iref", "iprp", "idat"});
  once(firstBox(meta, "iprp"), {"ipco", "ipma"});
  return refusal;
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
  const Items items = readItems(file, count);
  if (items.infeBoxes > kMaxItems) {
    return "HEIF holds " + std::to_string(items.infeBoxes) + " items, more than the limit of " +
           std::to_string(kMaxItems);
  }
  const std::string twice = twoBoxesRefusal(file, count);
  return twice.empty() ? items.conflict : twice;
}

std::string heifItemsRefusal(const unsigned char* file, std::size_t count, std::uint32_t primary) {
  const Items all = readItems(file, count);
  Reached reached;
  reached.fileSize = count;
  const std::string refusal = walk(all, primary, 0, reached);
  if (reached.images > kMaxCodedImages) {
    return "HEIF is a grid of " + std::to_string(reached.images) + " tiles, more than the limit of " +
           std::to_string(kMaxCodedImages);
  }
  return refusal;
}

int heifNclxTransfer(const unsigned char* file, std::size_t count, std::uint32_t primary) {
  const Items all = readItems(file, count);
  const auto found = all.items.find(primary);
  std::uint64_t transfer = 0;
  if (found == all.items.end() || !found->second.nclx.number(6, 2, transfer)) return -1;
  return static_cast<int>(transfer);
}

}  // namespace montaja
