// A parsed JSON value for the places that read replies and files by key:
// the credentials file, BFF replies, DevTools messages, token claims.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace kivo::json {

enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

class Value;
using Member = std::pair<std::string, Value>;

class Value {
 public:
  Value() = default;  // null

  static Value Null() { return Value(); }
  static Value Bool(bool b);
  // `text` must be a JSON number as written ("100", "-1.5e3").
  static Value Number(std::string text);
  static Value Int(int64_t n);
  static Value String(std::string s);
  static Value Array(std::vector<Value> items);
  static Value Object(std::vector<Member> members);

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool IsBool() const { return type_ == Type::kBool; }
  bool IsNumber() const { return type_ == Type::kNumber; }
  bool IsString() const { return type_ == Type::kString; }
  bool IsArray() const { return type_ == Type::kArray; }
  bool IsObject() const { return type_ == Type::kObject; }

  bool AsBool() const { return bool_; }
  // Decoded text of a string (escapes undone); the number's own text for a
  // number.
  const std::string& AsString() const { return text_; }
  // The number as an integer when it is written as one (digits with an
  // optional minus sign, no fraction or exponent) and fits in 64 bits.
  std::optional<int64_t> AsInt64() const;
  // The number as the nearest double.
  double AsDouble() const;

  const std::vector<Value>& Items() const { return items_; }
  // Members in the order written, duplicates included.
  const std::vector<Member>& Members() const { return members_; }
  // The value of the last member named `key`, or nullptr.
  const Value* Find(std::string_view key) const;
  // The text of the last member named `key` when that member is a string;
  // empty when it is missing, of another type, or this is not an object.
  std::string StringMember(std::string_view key) const;

  // The exact bytes this value occupied in the text it was parsed from
  // (a view into that text: it must outlive this view). Empty for values
  // built in code.
  std::string_view Raw() const { return raw_; }

 private:
  friend class Parser;
  Type type_ = Type::kNull;
  bool bool_ = false;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
  std::string_view raw_;
};

// Parses `text` as exactly one JSON value with optional white space around
// it. Fails with a short decoder message ("unexpected end of JSON input",
// "invalid character 'x' looking for beginning of value", ...) on anything
// else, including nesting deeper than kMaxDepth. Raw() spans point into
// `text`.
Result<Value> Parse(std::string_view text);

// Parses the first JSON value at the start of `text` (after white space)
// and ignores what follows it.
Result<Value> ParseFirst(std::string_view text);

// Whether a caller already knows a text to be valid: IsValid or a
// StreamingValidator said so, or the text is a value's Raw() span from a
// valid text.
enum class Validated { kNo, kYes };

// Validates all of `text` as IsValid does (unless `validated` says that was
// done), then builds values only down to `expandDepth` (the top-level value
// is depth 0): an array or object at depth expandDepth (or deeper) keeps
// its type and Raw() span but no Items()/Members(). Strings, numbers and
// literals at depth <= expandDepth are read as usual. Fails with "invalid
// JSON" when the text is not valid (use Parse for a message that says
// where). A negative `expandDepth` counts as 0. Costs about IsValid plus
// building the top levels. With Validated::kYes the text must be valid.
Result<Value> ParseShallow(std::string_view text, int expandDepth,
                           Validated validated = Validated::kNo);

}  // namespace kivo::json
