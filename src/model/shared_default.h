#pragma once

// A group of values most holders leave as made, kept out of line behind one pointer: none is
// held while every value is as `T()` makes it, and a held group is copied only when one of its
// holders writes to it.
//
// Reading (`get`) never makes a group: one not held reads as a shared group as made. Writing a
// single value (`set`) makes one only for a value other than the first, and gives the room back
// once every value is as made again (`T::isAsMade()`), so a group never written and one written
// back compare, save and take room alike. `edit()` hands out the whole group to write in place:
// it makes one, and keeps it until a `set` finds it as made.

#include <QSharedData>
#include <QSharedDataPointer>

#include <utility>

namespace quorl {

template <class T>
class SharedDefault {
public:
    const T &get() const { return d ? d.constData()->value : made(); }

    template <class V, class U>
    void set(V T::*member, U &&v)
    {
        if (!d) {
            T probe;
            probe.*member = std::forward<U>(v);
            if (!probe.isAsMade())
                d = new Box(std::move(probe));
            return;
        }
        d->value.*member = std::forward<U>(v);
        if (d.constData()->value.isAsMade())
            d.reset();
    }

    // The group to write in place: made (as made) when there is none, copied first while another
    // holder shares it.
    T &edit()
    {
        if (!d)
            d = new Box(made());
        return d->value;
    }

    // Whether the group takes room of its own.
    bool isHeld() const { return bool(d); }
    bool sharesWith(const SharedDefault &o) const { return d.constData() == o.d.constData(); }

    friend bool operator==(const SharedDefault &a, const SharedDefault &b)
    {
        return a.sharesWith(b) || a.get() == b.get();
    }

    static const T &made()
    {
        static const T at;
        return at;
    }

private:
    struct Box : QSharedData {
        explicit Box(const T &v) : value(v) {}
        explicit Box(T &&v) : value(std::move(v)) {}
        T value;
    };
    QSharedDataPointer<Box> d;
};

}  // namespace quorl
