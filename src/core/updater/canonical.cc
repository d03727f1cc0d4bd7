#include "core/updater/canonical.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/util/errors.h"

namespace orv::updater {

namespace {

// A JSON value as read: scalars already in their canonical text.
struct Node {
  enum class Kind { kScalar, kString, kArray, kObject } kind = Kind::kScalar;
  std::string text;  // kScalar: canonical text; kString: the value
  std::vector<Node> items;
  // Members in the order read, duplicates included: keys[i] names values[i].
  std::vector<std::string> keys;
  std::vector<Node> values;
};

// Python's repr of a float: the shortest digits that read back to x, in
// positional form with at least one fractional digit when the decimal
// exponent is from -4 to 15, else d[.ddd]e±XX.
std::string python_float(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
  return format_number(x);
}

// Builds the tree from the parser's events, keeping the raw text of numbers.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
 public:
  Node root;

  bool null() override { return scalar("null"); }
  bool boolean(bool v) override { return scalar(v ? "true" : "false"); }
  bool number_integer(number_integer_t v) override { return scalar(std::to_string(v)); }
  bool number_unsigned(number_unsigned_t v) override { return scalar(std::to_string(v)); }
  bool number_float(number_float_t v, const string_t& raw) override {
    // A whole number too large for 64 bits arrives here with its digits.
    if (raw.find_first_of(".eE") == string_t::npos) return scalar(raw == "-0" ? "0" : raw);
    return scalar(python_float(v));
  }
  bool string(string_t& v) override {
    Node n;
    n.kind = Node::Kind::kString;
    n.text = std::move(v);
    return add(std::move(n));
  }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override {
    Node n;
    n.kind = Node::Kind::kObject;
    return open(std::move(n));
  }
  bool key(string_t& k) override {
    pending_key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override {
    Node n;
    n.kind = Node::Kind::kArray;
    return open(std::move(n));
  }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  bool scalar(std::string text) {
    Node n;
    n.text = std::move(text);
    return add(std::move(n));
  }
  Node* add_into_parent(Node n) {
    if (stack_.empty()) {
      root = std::move(n);
      return &root;
    }
    Node* parent = stack_.back();
    if (parent->kind == Node::Kind::kArray) {
      parent->items.push_back(std::move(n));
      return &parent->items.back();
    }
    parent->keys.push_back(std::move(pending_key_));
    parent->values.push_back(std::move(n));
    return &parent->values.back();
  }
  bool add(Node n) {
    add_into_parent(std::move(n));
    return true;
  }
  bool open(Node n) {
    if (static_cast<int>(stack_.size()) >= kMaxManifestDepth) {
      error_ = "JSON nested deeper than " + std::to_string(kMaxManifestDepth) + " levels";
      return false;
    }
    // Children are only appended to the innermost open container, so the
    // pointers held in the stack stay valid.
    stack_.push_back(add_into_parent(std::move(n)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::vector<Node*> stack_;
  std::string pending_key_;
  std::string error_;
};

Node parse_tree(std::string_view text) {
  TreeBuilder b;
  bool ok = nlohmann::json::sax_parse(text.begin(), text.end(), &b);
  if (!ok) throw ParseError(b.error().empty() ? "malformed JSON" : b.error());
  return std::move(b.root);
}

void write_string(const std::string& s, std::string& out) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void write(const Node& n, std::string& out) {
  switch (n.kind) {
    case Node::Kind::kScalar:
      out += n.text;
      return;
    case Node::Kind::kString:
      write_string(n.text, out);
      return;
    case Node::Kind::kArray: {
      out += '[';
      for (size_t i = 0; i < n.items.size(); ++i) {
        if (i) out += ',';
        write(n.items[i], out);
      }
      out += ']';
      return;
    }
    case Node::Kind::kObject: {
      // The last of duplicate keys counts. Byte order of UTF-8 is code
      // point order, so plain string comparison sorts by code point.
      std::vector<size_t> order(n.keys.size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&n](size_t a, size_t b) { return n.keys[a] < n.keys[b]; });
      out += '{';
      bool first = true;
      for (size_t i = 0; i < order.size(); ++i) {
        if (i + 1 < order.size() && n.keys[order[i + 1]] == n.keys[order[i]]) continue;
        if (!first) out += ',';
        first = false;
        write_string(n.keys[order[i]], out);
        out += ':';
        write(n.values[order[i]], out);
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string canonical_text(std::string_view json_text) {
  std::string out;
  write(parse_tree(json_text), out);
  return out;
}

std::optional<std::string> canonical_member(std::string_view json_text, std::string_view member) {
  Node root = parse_tree(json_text);
  if (root.kind != Node::Kind::kObject) return std::nullopt;
  const Node* found = nullptr;
  for (size_t i = 0; i < root.keys.size(); ++i)
    if (root.keys[i] == member) found = &root.values[i];  // the last one counts
  if (!found) return std::nullopt;
  std::string out;
  write(*found, out);
  return out;
}

std::string canonical(const Json& m) { return canonical_text(dump_compact(m)); }

}  // namespace orv::updater
