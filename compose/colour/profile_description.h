#pragma once
// The name a colour profile gives itself, for a reader to see which profile
// a picture carries ("Display P3", "Adobe RGB (1998)").

#include <string>
#include <vector>

namespace montaja {

// The profile's description tag as UTF-8 (in English where it holds
// several languages); empty when it has none or cannot be opened within
// bounds (lcms_handles.h).
std::string profileDescription(const std::vector<unsigned char>& icc);

}  // namespace montaja
