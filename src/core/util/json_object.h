// The object type of orv::Json: the fields of a JSON object in insertion
// order, in a vector.
//
// nlohmann's own ordered_map keeps its pairs with a const key, which makes
// them impossible to move: every time an object grows, the vector copies
// each field's whole value. A scan result is one object holding megabytes of
// rows, so one more field (a stamp, a revision) would copy all of them. Here
// the key is not const and growth moves the values.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace orv {

// The JSON library hands in a comparator and an allocator of pairs with a
// const key; both are ignored.
template <class Key, class T, class IgnoredLess = std::less<Key>, class IgnoredAllocator = void>
struct ordered_object : std::vector<std::pair<Key, T>> {
  using Allocator = std::allocator<std::pair<Key, T>>;
  using key_type = Key;
  using mapped_type = T;
  using Container = std::vector<std::pair<Key, T>>;
  using iterator = typename Container::iterator;
  using const_iterator = typename Container::const_iterator;
  using size_type = typename Container::size_type;
  using value_type = typename Container::value_type;
  using key_compare = std::equal_to<>;

  template <class K>
  static constexpr bool usable_key =
      nlohmann::detail::is_usable_as_key_type<key_compare, key_type, K>::value;

  ordered_object() noexcept(noexcept(Container())) : Container{} {}
  explicit ordered_object(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : Container{alloc} {}
  template <class It>
  ordered_object(It first, It last, const Allocator& alloc = Allocator()) : Container{first, last, alloc} {}
  ordered_object(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
      : Container{init, alloc} {}

  template <class K>
  iterator find(const K& key) {
    for (auto it = this->begin(); it != this->end(); ++it)
      if (key_compare{}(it->first, key)) return it;
    return this->end();
  }
  template <class K>
  const_iterator find(const K& key) const {
    for (auto it = this->begin(); it != this->end(); ++it)
      if (key_compare{}(it->first, key)) return it;
    return this->end();
  }

  std::pair<iterator, bool> emplace(const key_type& key, T&& t) {
    auto it = find(key);
    if (it != this->end()) return {it, false};
    Container::emplace_back(key, std::forward<T>(t));
    return {std::prev(this->end()), true};
  }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  std::pair<iterator, bool> emplace(K&& key, T&& t) {
    auto it = find(key);
    if (it != this->end()) return {it, false};
    Container::emplace_back(std::forward<K>(key), std::forward<T>(t));
    return {std::prev(this->end()), true};
  }

  T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  T& operator[](K&& key) {
    return emplace(std::forward<K>(key), T{}).first->second;
  }
  const T& operator[](const key_type& key) const { return at(key); }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  const T& operator[](K&& key) const {
    return at(std::forward<K>(key));
  }

  T& at(const key_type& key) { return at_impl(key); }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  T& at(K&& key) {
    return at_impl(key);
  }
  const T& at(const key_type& key) const { return const_cast<ordered_object*>(this)->at_impl(key); }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  const T& at(K&& key) const {
    return const_cast<ordered_object*>(this)->at_impl(key);
  }

  size_type erase(const key_type& key) { return erase_impl(key); }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  size_type erase(K&& key) {
    return erase_impl(key);
  }
  iterator erase(iterator pos) { return Container::erase(pos); }
  iterator erase(iterator first, iterator last) { return Container::erase(first, last); }

  size_type count(const key_type& key) const { return find(key) == this->end() ? 0 : 1; }
  template <class K, std::enable_if_t<usable_key<K>, int> = 0>
  size_type count(K&& key) const {
    return find(key) == this->end() ? 0 : 1;
  }

  std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
  std::pair<iterator, bool> insert(const value_type& value) {
    auto it = find(value.first);
    if (it != this->end()) return {it, false};
    Container::push_back(value);
    return {std::prev(this->end()), true};
  }
  template <class InputIt,
            class = std::enable_if_t<std::is_convertible<typename std::iterator_traits<InputIt>::iterator_category,
                                                         std::input_iterator_tag>::value>>
  void insert(InputIt first, InputIt last) {
    for (auto it = first; it != last; ++it) insert(*it);
  }

 private:
  template <class K>
  T& at_impl(const K& key) {
    auto it = find(key);
    if (it == this->end()) throw std::out_of_range("key not found");
    return it->second;
  }
  template <class K>
  size_type erase_impl(const K& key) {
    auto it = find(key);
    if (it == this->end()) return 0;
    Container::erase(it);
    return 1;
  }
};

}  // namespace orv
