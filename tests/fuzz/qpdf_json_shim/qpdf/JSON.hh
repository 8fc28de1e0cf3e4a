#pragma once

// Only for the clang fuzzer build. qpdf 11.3's JSON.hh holds a std::vector<JSON> inside JSON
// itself, with a defaulted virtual destructor; in C++20 libstdc++ 12 makes the vector's
// destructor constexpr, and clang (14 to 19) instantiates it on the spot, while JSON is still
// incomplete, and rejects the header. Declaring that one destructor as an explicit
// specialization before the header, and defining it after, gives clang nothing to instantiate
// early; the body is the library's own.

#include <vector>

class JSON;

template <>
constexpr std::vector<JSON, std::allocator<JSON>>::~vector() noexcept;

#include_next <qpdf/JSON.hh>

template <>
constexpr std::vector<JSON, std::allocator<JSON>>::~vector() noexcept
{
    std::_Destroy(this->_M_impl._M_start, this->_M_impl._M_finish, _M_get_Tp_allocator());
}
