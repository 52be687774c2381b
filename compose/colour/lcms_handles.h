#pragma once
// lcms2's profiles and transforms owned as unique pointers, and sRGB's tone
// curve in lcms2's terms, for every file that builds or converts profiles;
// and a picture's own profile opened within bounds, for every caller that
// opens one.

#include <lcms2.h>
#include <lcms2_plugin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace montaja {

struct LcmsProfileClose {
  void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using LcmsProfile = std::unique_ptr<void, LcmsProfileClose>;

struct LcmsTransformDelete {
  void operator()(void* transform) const { cmsDeleteTransform(transform); }
};
using LcmsTransform = std::unique_ptr<void, LcmsTransformDelete>;

// The IEC 61966-2-1 curve as lcms2's parametric curve of type 4.
inline constexpr cmsFloat64Number kSrgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92,
                                                   0.04045};

// A 16-bit sample at 8 bits as lcms2 rounds it (value / 257), for the
// alpha it carries past a transform.
inline unsigned char eightBitsAsLcms(unsigned value) {
  return static_cast<unsigned char>((value * 65281u + 8388608u) >> 24);
}

// What lcms2 may allocate for one picture's profile and the transforms made
// from it: a press profile's tables and the finest precalculated grid take
// a few MB.
inline constexpr std::size_t kLcmsBudget = 64u << 20;

namespace lcms_detail {

// Each allocation carries its size ahead of it, so that freeing it gives
// the budget back; 16 bytes keep lcms2's blocks aligned for doubles.
struct Budget {
  std::size_t used = 0;
};
constexpr std::size_t kHead = 16;

inline void* allocate(cmsContext context, cmsUInt32Number size) {
  auto* budget = static_cast<Budget*>(cmsGetContextUserData(context));
  if (budget && size > kLcmsBudget - budget->used) return nullptr;
  auto* block = static_cast<unsigned char*>(std::malloc(kHead + size));
  if (!block) return nullptr;
  *reinterpret_cast<std::size_t*>(block) = size;
  if (budget) budget->used += size;
  return block + kHead;
}

inline void release(cmsContext context, void* pointer) {
  if (!pointer) return;
  unsigned char* block = static_cast<unsigned char*>(pointer) - kHead;
  auto* budget = static_cast<Budget*>(cmsGetContextUserData(context));
  if (budget) budget->used -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

inline void* reallocate(cmsContext context, void* pointer, cmsUInt32Number size) {
  void* moved = allocate(context, size);
  if (!moved || !pointer) return moved;
  const std::size_t old = *reinterpret_cast<std::size_t*>(static_cast<unsigned char*>(pointer) - kHead);
  std::memcpy(moved, pointer, old < size ? old : size);
  release(context, pointer);
  return moved;
}

inline std::uint32_t bigEndian(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

// Multi-process element tables (D2Bx, B2Dx, any 'mpet' data): lcms2 links
// their elements one by one down the whole list, so a small profile that
// lists many costs minutes, and elements sharing one large table cost
// gigabytes. Relative colorimetric conversion to sRGB never needs them.
inline bool holdsElementTables(const unsigned char* icc, std::size_t size) {
  const std::uint32_t count = bigEndian(icc + 128);
  for (std::uint32_t i = 0; i < count; ++i) {
    const unsigned char* entry = icc + 132 + 12 * static_cast<std::size_t>(i);
    const std::uint32_t signature = bigEndian(entry), offset = bigEndian(entry + 4);
    const std::uint32_t family = signature & 0xFFFFFF00u, number = signature & 0xFFu;
    if ((family == 0x44324200u || family == 0x42324400u) && number >= '0' && number <= '3') {
      return true;  // D2B0..D2B3, B2D0..B2D3
    }
    if (offset <= size - 4 && bigEndian(icc + offset) == 0x6D706574u) return true;  // 'mpet'
  }
  return false;
}

struct BoundedClose {
  void operator()(void* profile) const {
    cmsContext context = cmsGetProfileContextID(profile);
    cmsCloseProfile(profile);
    auto* budget = static_cast<Budget*>(cmsGetContextUserData(context));
    cmsDeleteContext(context);
    delete budget;
  }
};

}  // namespace lcms_detail

// A picture's profile with an lcms2 context of its own; transforms made
// from it are to be deleted before it.
using BoundedProfile = std::unique_ptr<void, lcms_detail::BoundedClose>;

// `icc` opened as lcms2 would, within bounds: read up to the size its header
// declares (a few bytes more, as some phones write, are not read), at most
// 100 tags (lcms2's own limit), no multi-process element tables, and every
// allocation for it and its transforms within kLcmsBudget. Null, with the
// reason in `why`, otherwise.
inline BoundedProfile openBoundedProfile(const std::vector<unsigned char>& icc, std::string& why) {
  const std::string unreadable = "its colour profile cannot be read";
  if (icc.size() < 132) {
    why = unreadable;
    return nullptr;
  }
  const std::size_t declared = lcms_detail::bigEndian(icc.data());
  const std::uint32_t tags = lcms_detail::bigEndian(icc.data() + 128);
  if (declared < 132 || declared > icc.size() || tags > 100 || 132 + 12 * tags > declared) {
    why = unreadable;
    return nullptr;
  }
  if (lcms_detail::holdsElementTables(icc.data(), declared)) {
    why = "its colour profile holds multi-process element tables, which are not read";
    return nullptr;
  }
  static cmsPluginMemHandler handler = [] {
    cmsPluginMemHandler h{};
    h.base.Magic = cmsPluginMagicNumber;
    h.base.ExpectedVersion = 2060;
    h.base.Type = cmsPluginMemHandlerSig;
    h.MallocPtr = lcms_detail::allocate;
    h.FreePtr = lcms_detail::release;
    h.ReallocPtr = lcms_detail::reallocate;
    return h;
  }();
  auto* budget = new (std::nothrow) lcms_detail::Budget;
  cmsContext context = budget ? cmsCreateContext(&handler, budget) : nullptr;
  cmsHPROFILE profile = context ? cmsOpenProfileFromMemTHR(context, icc.data(),
                                                           static_cast<cmsUInt32Number>(declared))
                                 : nullptr;
  if (!profile) {
    if (context) cmsDeleteContext(context);
    delete budget;
    why = unreadable;
    return nullptr;
  }
  return BoundedProfile(profile);
}

}  // namespace montaja
