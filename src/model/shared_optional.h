#pragma once

// An optional value kept out of line and shared between copies until one of them writes.
//
// A layer may carry a text, a picture, a movie, two transitions and a material, yet most layers
// carry none of them: held inline, each layer would keep room for all of them (some 400 bytes),
// and a page of a few hundred thousand paths would spend most of its memory on that room. Held
// here, an absent value costs one pointer, and a present one is copied only when written.
//
// It reads and writes as std::optional does (has_value, *, ->, value_or, reset, emplace,
// assignment from a value, from std::nullopt and from a std::optional), so the code that uses a
// layer's contents is the same either way.

#include <QSharedData>
#include <QSharedDataPointer>

#include <optional>
#include <type_traits>
#include <utility>

namespace quorl {

template <class T>
class SharedOptional {
public:
    using value_type = T;

    SharedOptional() = default;
    SharedOptional(std::nullopt_t) {}
    SharedOptional(const T &v) : d(new Box(v)) {}
    SharedOptional(T &&v) : d(new Box(std::move(v))) {}
    SharedOptional(const std::optional<T> &o)
    {
        if (o)
            d = new Box(*o);
    }
    SharedOptional(std::optional<T> &&o)
    {
        if (o)
            d = new Box(std::move(*o));
    }

    SharedOptional &operator=(std::nullopt_t)
    {
        d.reset();
        return *this;
    }
    SharedOptional &operator=(const T &v) { return assign(v); }
    SharedOptional &operator=(T &&v) { return assign(std::move(v)); }
    SharedOptional &operator=(const std::optional<T> &o)
    {
        if (o)
            return assign(*o);
        d.reset();
        return *this;
    }
    SharedOptional &operator=(std::optional<T> &&o)
    {
        if (o)
            return assign(std::move(*o));
        d.reset();
        return *this;
    }

    bool has_value() const { return d; }
    explicit operator bool() const { return has_value(); }

    // Reading through a const holder never copies; writing copies the value only while another
    // holder shares it.
    const T &operator*() const & { return d.constData()->value; }
    T &operator*() & { return d.data()->value; }
    const T *operator->() const { return &d.constData()->value; }
    T *operator->() { return &d.data()->value; }

    const T &value() const &
    {
        if (!d)
            throw std::bad_optional_access();
        return **this;
    }
    T &value() &
    {
        if (!d)
            throw std::bad_optional_access();
        return **this;
    }
    template <class U>
    T value_or(U &&fallback) const
    {
        return d ? **this : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() { d.reset(); }
    template <class... Args>
    T &emplace(Args &&...args)
    {
        d = new Box(T(std::forward<Args>(args)...));
        return d.data()->value;
    }

    // As a std::optional: a copy of the value, for code that keeps one apart from the layer.
    std::optional<T> toOptional() const { return d ? std::optional<T>(**this) : std::nullopt; }
    operator std::optional<T>() const { return toOptional(); }

    // Whether two holders share one value (no copy was made between them).
    bool sharesWith(const SharedOptional &o) const { return d.constData() == o.d.constData(); }

    friend bool operator==(const SharedOptional &a, const SharedOptional &b)
    {
        if (a.sharesWith(b))
            return true;
        return a && b && *a == *b;
    }
    friend bool operator==(const SharedOptional &a, std::nullopt_t) { return !a; }
    friend bool operator==(const SharedOptional &a, const std::optional<T> &b)
    {
        return a ? b && *a == *b : !b;
    }
    friend bool operator==(const SharedOptional &a, const T &b) { return a && *a == b; }

private:
    struct Box : QSharedData {
        explicit Box(const T &v) : value(v) {}
        explicit Box(T &&v) : value(std::move(v)) {}
        T value;
    };

    template <class V>
    SharedOptional &assign(V &&v)
    {
        // Writing over a value no other holder shares reuses its box.
        if (d && d.constData()->ref.loadRelaxed() == 1)
            d.data()->value = std::forward<V>(v);
        else
            d = new Box(std::forward<V>(v));
        return *this;
    }

    QSharedDataPointer<Box> d;
};

}  // namespace quorl
