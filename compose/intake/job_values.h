#pragma once
// How every part of montaja reads values from the job file.
//
// Each reader follows one rule (number, rounded number, whole number, text)
// and throws JobValueError naming the key path (for example
// "elements[3].image.x") when the value's type or range is outside what that
// rule accepts. composePage catches it at its boundary and turns it into the
// job-invalid exit status; nothing else needs to handle it.

#include <json/value.h>

#include <stdexcept>
#include <string>

namespace montaja {

class JobValueError : public std::runtime_error {
 public:
  JobValueError(const std::string& path, const std::string& problem);
};

// Rounds to the nearest integer, halves to the even neighbour. Throws
// JobValueError (with `path`) when the result does not fit a 32-bit int.
int roundHalfEven(double value, const std::string& path);

// Number of entries: an array's length, an object's member count, else 0.
unsigned countEntries(const Json::Value& value);

// A job object (or null, which reads as an empty object) and its key path.
// Member access is the modifying kind: a missing member is added as null,
// which later steps may rely on (a read "mask" key creates the window).
class JobObject {
 public:
  // Throws JobValueError when `value` is neither an object nor null.
  JobObject(Json::Value& value, std::string path);

  const std::string& path() const { return path_; }
  std::string pathOf(const char* key) const;
  Json::Value& value() { return *value_; }

  bool has(const char* key) const;          // member exists, whatever its value
  bool hasValue(const char* key) const;     // member exists and is not null
  bool hidden();                            // "see" present, not null, reads 0
  JobObject object(const char* key);        // member that must be an object or null
  Json::Value& member(const char* key);     // raw member, created as null when missing

  double number(const char* key);           // null 0, bools 0/1, numbers
  int rounded(const char* key);             // number(), rounded halves to even
  int integer(const char* key);             // null 0, bools 0/1, numbers truncated
  std::string text(const char* key);        // null "", string, bools "false"/"true"
  // The raw value of a picture name or an opacity, after checking that it
  // reads as text or as a number respectively.
  const Json::Value& source(const char* key);
  const Json::Value& opacity(const char* key);

 private:
  Json::Value* value_;
  std::string path_;
};

}  // namespace montaja
