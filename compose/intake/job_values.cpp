/*
 * Implements JobObject's typed readers over a jsoncpp value. Each looks its member up with the
 * creating operator[], checks the type against its rule and converts with jsoncpp's as* functions.
 * On a mismatch it throws JobValueError carrying the dotted key path.
 */
#include "compose/intake/job_values.h"

#include <cfenv>
#include <climits>
#include <cmath>

namespace montaja {

JobValueError::JobValueError(const std::string& path, const std::string& problem)
    : std::runtime_error(path + ": " + problem) {}

int roundHalfEven(double value, const std::string& path) {
  // 2.5 gives 2 and 3.5 gives 4; NaN fails both comparisons below and throws.
  const double rounded = std::nearbyint(value);  // default mode: halves to even
  if (!(rounded >= INT_MIN && rounded <= INT_MAX)) {
    throw JobValueError(path, "number out of range");
  }
  return static_cast<int>(rounded);
}

unsigned countEntries(const Json::Value& value) {
  return value.isArray() || value.isObject() ? value.size() : 0;
}

namespace {

bool isNumberLike(const Json::Value& v) {
  return v.isNull() || v.isBool() || v.isNumeric();
}

}  // namespace

JobObject::JobObject(Json::Value& value, std::string path)
    : value_(&value), path_(std::move(path)) {
  if (!value.isNull() && !value.isObject()) throw JobValueError(path_, "expected an object");
}

std::string JobObject::pathOf(const char* key) const {
  // At the top level the key stands alone: "elements" rather than ".elements".
  return path_.empty() ? std::string(key) : path_ + "." + key;
}

bool JobObject::has(const char* key) const { return value_->isMember(key); }

bool JobObject::hasValue(const char* key) const {
  return has(key) && !(*value_)[key].isNull();
}

// A "see" of 0.7 reads 0 through integer's truncation, so it hides as well.
bool JobObject::hidden() { return hasValue("see") && integer("see") == 0; }

JobObject JobObject::object(const char* key) { return JobObject(member(key), pathOf(key)); }

Json::Value& JobObject::member(const char* key) { return (*value_)[key]; }

double JobObject::number(const char* key) {
  const Json::Value& v = member(key);
  if (!isNumberLike(v)) throw JobValueError(pathOf(key), "expected a number");
  return v.asDouble();
}

int JobObject::rounded(const char* key) { return roundHalfEven(number(key), pathOf(key)); }

int JobObject::integer(const char* key) {
  const Json::Value& v = member(key);
  if (!isNumberLike(v)) throw JobValueError(pathOf(key), "expected a number");
  // isConvertibleTo checks only the range, so 3.9 passes and asInt truncates it to 3, while 3e10
  // throws.
  if (!v.isConvertibleTo(Json::intValue)) throw JobValueError(pathOf(key), "number out of range");
  return v.asInt();
}

std::string JobObject::text(const char* key) {
  const Json::Value& v = member(key);
  if (!(v.isNull() || v.isString() || v.isBool())) {
    throw JobValueError(pathOf(key), "expected a text");
  }
  return v.asString();
}

const Json::Value& JobObject::source(const char* key) {
  // text() is called only for its check. The raw member is returned so a caller can still tell
  // null and bools from strings.
  text(key);
  return member(key);
}

const Json::Value& JobObject::opacity(const char* key) {
  number(key);
  return member(key);
}

}  // namespace montaja
