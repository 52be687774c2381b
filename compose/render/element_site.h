#pragma once
// Where an element renderer works: the base directory its file names are
// relative to, and the element's key path in the job ("elements[3]") for
// messages.

#include <string>

namespace montaja {

struct ElementSite {
  std::string baseDirectory;
  std::string path;
};

// One line on standard error naming the element's kind and the reason it
// draws nothing, for input the drawing operations cannot take.
void reportElementProblem(const ElementSite& site, const char* kind, const std::string& why);

}  // namespace montaja
