// Value accessors and the parser behind Parse, ParseFirst and ParseShallow.
//
// The parser keeps its own stack of open containers instead of recursing, so
// a deeply nested text costs heap, not machine stack (login code parses on
// threads with ordinary stacks). A child value is built in place inside its
// parent: the parent's vector only grows while the parent is the innermost
// open container, so the pointers on the stack stay valid.
//
// ParseShallow validates the whole text first, at the speed of IsValid,
// and then builds only the top levels. The arrays and objects at the cut
// are passed over by their brackets: one Structure (json/structure.h) over
// the rest of the text hands out the brackets outside strings, and the
// matching one is where the count of open brackets drops to zero. Nothing
// there needs checking any more.
#include "json/value.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <memory>
#include <system_error>

#include "json/number.h"
#include "json/structure.h"
#include "json/validate.h"

namespace kivo::json {

Value Value::Bool(bool b) {
  Value v;
  v.type_ = Type::kBool;
  v.bool_ = b;
  return v;
}

Value Value::Number(std::string text) {
  Value v;
  v.type_ = Type::kNumber;
  v.text_ = std::move(text);
  return v;
}

Value Value::Int(int64_t n) { return Number(std::to_string(n)); }

Value Value::String(std::string s) {
  Value v;
  v.type_ = Type::kString;
  v.text_ = std::move(s);
  return v;
}

Value Value::Array(std::vector<Value> items) {
  Value v;
  v.type_ = Type::kArray;
  v.items_ = std::move(items);
  return v;
}

Value Value::Object(std::vector<Member> members) {
  Value v;
  v.type_ = Type::kObject;
  v.members_ = std::move(members);
  return v;
}

std::optional<int64_t> Value::AsInt64() const {
  if (type_ != Type::kNumber) return std::nullopt;
  if (text_.find_first_of(".eE") != std::string::npos) return std::nullopt;
  int64_t n = 0;
  const char* first = text_.data();
  const char* last = first + text_.size();
  auto [ptr, ec] = std::from_chars(first, last, n);
  if (ec != std::errc() || ptr != last) return std::nullopt;
  return n;
}

double Value::AsDouble() const {
  if (type_ != Type::kNumber) return 0;
  double d = 0;
  const char* first = text_.data();
  const char* last = first + text_.size();
  auto [ptr, ec] = std::from_chars(first, last, d);
  if (ec == std::errc::result_out_of_range) {
    // Too large for a double: the sign's infinity. Too small: zero.
    bool negative = !text_.empty() && text_[0] == '-';
    size_t e = text_.find_first_of("eE");
    bool tiny = e != std::string::npos && text_.find('-', e) != std::string::npos;
    if (tiny) return negative ? -0.0 : 0.0;
    return negative ? -HUGE_VAL : HUGE_VAL;
  }
  return d;
}

const Value* Value::Find(std::string_view key) const {
  for (auto it = members_.rbegin(); it != members_.rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

std::string Value::StringMember(std::string_view key) const {
  const Value* v = Find(key);
  return v != nullptr && v->IsString() ? v->AsString() : std::string();
}

namespace {

constexpr char kUnexpectedEnd[] = "unexpected end of JSON input";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// A byte as error messages quote it: 'x', '\n', '\x01', '\''. A byte from
// 0x80 up is shown as the Latin-1 character of the same number.
std::string quoteChar(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  std::string body;
  switch (c) {
    case '\'': body = "\\'"; break;
    case '\\': body = "\\\\"; break;
    case '\a': body = "\\a"; break;
    case '\b': body = "\\b"; break;
    case '\f': body = "\\f"; break;
    case '\n': body = "\\n"; break;
    case '\r': body = "\\r"; break;
    case '\t': body = "\\t"; break;
    case '\v': body = "\\v"; break;
    default: {
      static constexpr char kHex[] = "0123456789abcdef";
      if (c < 0x20 || c == 0x7F) {
        body = std::string("\\x") + kHex[c >> 4] + kHex[c & 15];
      } else if (c < 0x80) {
        body = std::string(1, static_cast<char>(c));
      } else if (c <= 0xA0 || c == 0xAD) {
        body = std::string("\\u00") + kHex[c >> 4] + kHex[c & 15];
      } else {
        appendUtf8(body, c);
      }
    }
  }
  return "'" + body + "'";
}

// Finds the ends of arrays and objects in a text known to be valid, front
// to back, from one Structure.
class ContainerSkipper {
 public:
  // `rest`: the valid text from the first container to be skipped on.
  explicit ContainerSkipper(std::string_view rest)
      : structure_(rest, Structure::Purpose::kReindent, BestEngine()) {}

  // `open`: a '{' or '[' outside strings, at or after the end of the last
  // container skipped. Returns one past its closing bracket.
  const char* Skip(const char* open) {
    const char* q;
    do {
      q = NextPosition(structure_, cursor_);
    } while (q < open);
    int depth = 0;
    for (;; q = NextPosition(structure_, cursor_)) {
      const char c = *q;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return q + 1;
      }
    }
  }

 private:
  Structure structure_;
  Structure::Cursor cursor_;
};

}  // namespace

// Builds Values from text; see the top of this file.
class Parser {
 public:
  // Arrays and objects nested `expandDepth` deep or deeper (the top-level
  // value is depth 0) are not built; a text parsed so must be valid.
  explicit Parser(std::string_view text, int expandDepth = INT_MAX)
      : p_(text.data()),
        end_(text.data() + text.size()),
        expandDepth_(expandDepth < 0 ? 0 : static_cast<size_t>(expandDepth)) {}

  Result<Value> Run(bool wholeText) {
    Value root;
    Value* target = &root;
    skipSpace();
    for (;;) {
      // Parse one value into *target; containers open and go on the stack.
      if (p_ == end_) return Fail(kUnexpectedEnd);
      const char* start = p_;
      char c = *p_;
      if (c == '{' || c == '[') {
        if (stack_.size() == static_cast<size_t>(kMaxDepth)) {
          return Fail("exceeded max depth");
        }
        bool isObject = c == '{';
        target->type_ = isObject ? Type::kObject : Type::kArray;
        target->raw_ = std::string_view(start, 0);
        if (stack_.size() >= expandDepth_) {
          // At the cut: checked, kept as its span only.
          auto r = skipContainer();
          if (!r) return std::unexpected(r.error());
          target->raw_ = std::string_view(start, p_ - start);
        } else {
          ++p_;
          skipSpace();
          if (p_ == end_) return Fail(kUnexpectedEnd);
          if (*p_ == (isObject ? '}' : ']')) {
            ++p_;
            target->raw_ = std::string_view(start, p_ - start);
          } else {
            stack_.push_back(target);
            auto next = openMember(target);
            if (!next) return std::unexpected(next.error());
            target = *next;
            continue;
          }
        }
      } else {
        auto r = readScalar(*target);
        if (!r) return std::unexpected(r.error());
      }

      // After a value: close containers until a comma names the next slot.
      for (;;) {
        skipSpace();
        if (stack_.empty()) {
          if (wholeText && p_ != end_) {
            return Fail("invalid character " + quoteChar(*p_) + " after top-level value");
          }
          return root;
        }
        if (p_ == end_) return Fail(kUnexpectedEnd);
        Value* open = stack_.back();
        bool isObject = open->type_ == Type::kObject;
        if (*p_ == ',') {
          ++p_;
          skipSpace();
          auto next = openMember(open);
          if (!next) return std::unexpected(next.error());
          target = *next;
          break;
        }
        if (*p_ != (isObject ? '}' : ']')) return failAfterValue(isObject);
        ++p_;
        open->raw_ = std::string_view(open->raw_.data(), p_ - open->raw_.data());
        stack_.pop_back();
      }
    }
  }

 private:
  void skipSpace() {
    while (p_ < end_ && isSpace(*p_)) ++p_;
  }

  // p_ on what should close the innermost container or go on to its next
  // member, and is neither.
  std::unexpected<Error> failAfterValue(bool isObject) {
    return Fail("invalid character " + quoteChar(*p_) +
                (isObject ? " after object key:value pair" : " after array element"));
  }

  // Adds the next slot to the open container `open` (for an object: reads
  // the key and its colon first) and returns it. White space before it has
  // been skipped.
  Result<Value*> openMember(Value* open) {
    if (open->type_ == Type::kArray) {
      open->items_.emplace_back();
      return &open->items_.back();
    }
    std::string key;
    auto r = readKey(key);
    if (!r) return std::unexpected(r.error());
    open->members_.emplace_back(std::move(key), Value());
    return &open->members_.back().second;
  }

  // An object key at p_ (white space before it skipped), decoded into
  // `key`, then its colon and the white space after that.
  Result<void> readKey(std::string& key) {
    if (p_ == end_) return Fail(kUnexpectedEnd);
    if (*p_ != '"') {
      return Fail("invalid character " + quoteChar(*p_) +
                  " looking for beginning of object key string");
    }
    auto r = readString(key);
    if (!r) return r;
    skipSpace();
    if (p_ == end_) return Fail(kUnexpectedEnd);
    if (*p_ != ':') {
      return Fail("invalid character " + quoteChar(*p_) + " after object key");
    }
    ++p_;
    skipSpace();
    return {};
  }

  // The array or object at p_, at the cut of ParseShallow (whose text is
  // valid): p_ ends one past its closing bracket.
  Result<void> skipContainer() {
    if (skipper_ == nullptr) {
      skipper_ = std::make_unique<ContainerSkipper>(std::string_view(p_, end_ - p_));
    }
    p_ = skipper_->Skip(p_);
    return {};
  }

  // A string, number or literal at p_, into `v`.
  Result<void> readScalar(Value& v) {
    const char* start = p_;
    char c = *p_;
    if (c == '"') {
      v.type_ = Type::kString;
      auto r = readString(v.text_);
      if (!r) return r;
    } else if (c == '-' || isDigit(c)) {
      auto r = readNumber();
      if (!r) return r;
      v.type_ = Type::kNumber;
      v.text_.assign(start, p_);
    } else if (c == 't' || c == 'f' || c == 'n') {
      std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      for (char want : word) {
        if (p_ == end_) return Fail(kUnexpectedEnd);
        if (*p_ != want) {
          return Fail("invalid character " + quoteChar(*p_) + " in literal " + std::string(word) +
                      " (expecting " + quoteChar(want) + ")");
        }
        ++p_;
      }
      v.type_ = c == 'n' ? Type::kNull : Type::kBool;
      v.bool_ = c == 't';
    } else {
      return Fail("invalid character " + quoteChar(c) + " looking for beginning of value");
    }
    v.raw_ = std::string_view(start, p_ - start);
    return {};
  }

  Result<void> readNumber() {
    const NumberScan n = ScanNumber(p_, end_);
    p_ = n.at;
    switch (n.fault) {
      case NumberScan::Fault::kNone: return {};
      case NumberScan::Fault::kEnd: return Fail(kUnexpectedEnd);
      case NumberScan::Fault::kInteger:
        return Fail("invalid character " + quoteChar(*p_) + " in numeric literal");
      case NumberScan::Fault::kFraction:
        return Fail("invalid character " + quoteChar(*p_) +
                    " after decimal point in numeric literal");
      case NumberScan::Fault::kExponent:
        return Fail("invalid character " + quoteChar(*p_) + " in exponent of numeric literal");
    }
    return {};
  }

  // Four hex digits after "\u"; p_ is on the first.
  Result<uint32_t> hex4() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (p_ == end_) return Fail(kUnexpectedEnd);
      int h = hexValue(*p_);
      if (h < 0) {
        return Fail("invalid character " + quoteChar(*p_) + " in \\u hexadecimal character escape");
      }
      v = v * 16 + h;
      ++p_;
    }
    return v;
  }

  // A string at p_ (on its opening quote), decoded into `out`.
  Result<void> readString(std::string& out) {
    ++p_;
    const char* run = p_;
    for (;;) {
      if (p_ == end_) return Fail(kUnexpectedEnd);
      unsigned char c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        out.append(run, p_);
        ++p_;
        return {};
      }
      if (c < 0x20) {
        return Fail("invalid character " + quoteChar(*p_) + " in string literal");
      }
      if (c != '\\') {
        ++p_;
        continue;
      }
      out.append(run, p_);
      ++p_;
      if (p_ == end_) return Fail(kUnexpectedEnd);
      char e = *p_++;
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto r = unicodeEscape(out);
          if (!r) return r;
          break;
        }
        default: return Fail("invalid character " + quoteChar(e) + " in string escape code");
      }
      run = p_;
    }
  }

  // The code point of a \u escape (p_ just past the 'u'), with a following
  // low-surrogate escape combined into one character. A surrogate that is
  // not part of a pair becomes U+FFFD.
  Result<void> unicodeEscape(std::string& out) {
    auto first = hex4();
    if (!first) return std::unexpected(first.error());
    uint32_t cp = *first;
    if (cp >= 0xD800 && cp < 0xDC00 && end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
      const char* save = p_;
      p_ += 2;
      auto second = hex4();
      if (!second) return std::unexpected(second.error());
      if (*second >= 0xDC00 && *second < 0xE000) {
        appendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00));
        return {};
      }
      p_ = save;  // not a pair: the second escape is read on its own
    }
    if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
    appendUtf8(out, cp);
    return {};
  }

  const char* p_;
  const char* const end_;
  const size_t expandDepth_;
  std::vector<Value*> stack_;
  std::unique_ptr<ContainerSkipper> skipper_;  // made at the first skip
};

Result<Value> Parse(std::string_view text) { return Parser(text).Run(true); }

Result<Value> ParseFirst(std::string_view text) { return Parser(text).Run(false); }

Result<Value> ParseShallow(std::string_view text, int expandDepth, Validated validated) {
  if (validated == Validated::kNo && !IsValid(text)) {
    return Fail("invalid JSON");
  }
  return Parser(text, expandDepth).Run(true);
}

}  // namespace kivo::json
