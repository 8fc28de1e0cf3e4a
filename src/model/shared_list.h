#pragma once

// A list held out of line behind one pointer, for the lists most of their holders leave empty:
// a property's keyframes, a layer's effects and children. A QList is 24 bytes even when empty;
// a layer holds some fifteen keyframe lists and two lists of its own, so a page of a few hundred
// thousand paths would spend a good part of its memory on empty lists. Held here, an empty list
// costs one pointer, and a list is copied only when one of its holders writes to it.
//
// It reads and writes as the QList does. Reading never makes a list (an empty one reads as a
// shared empty list); writing makes one when there is none, and emptying it through the list's
// own calls (clear, an empty assignment, removing the last item) gives the room back, so a list
// never filled and one emptied again compare, save and take room alike.

#include <QList>
#include <QSharedData>
#include <QSharedDataPointer>

#include <initializer_list>
#include <utility>

namespace quorl {

template <class E>
class SharedList {
public:
    using List = QList<E>;
    using value_type = E;
    using iterator = typename List::iterator;
    using const_iterator = typename List::const_iterator;
    using size_type = qsizetype;

    SharedList() = default;
    SharedList(const List &l) { *this = l; }  // NOLINT: stands in for the list
    SharedList(List &&l) { *this = std::move(l); }  // NOLINT: stands in for the list
    SharedList(std::initializer_list<E> l) : SharedList(List(l)) {}
    SharedList &operator=(const List &l)
    {
        if (l.isEmpty())
            d.reset();
        else
            d = new Box(l);
        return *this;
    }
    SharedList &operator=(List &&l)
    {
        if (l.isEmpty())
            d.reset();
        else
            d = new Box(std::move(l));
        return *this;
    }
    SharedList &operator=(std::initializer_list<E> l) { return *this = List(l); }

    // The list itself: read without copying; written, made first when there is none.
    const List &list() const { return d ? d.constData()->list : none(); }
    List &list()
    {
        if (!d)
            d = new Box(List());
        return d.data()->list;
    }
    operator const List &() const { return list(); }  // NOLINT: stands in for the list
    operator List &() { return list(); }  // NOLINT: stands in for the list

    // Whether the list takes room of its own.
    bool isHeld() const { return bool(d); }

    qsizetype size() const { return list().size(); }
    qsizetype count() const { return list().size(); }
    qsizetype length() const { return list().size(); }
    bool isEmpty() const { return !d || d.constData()->list.isEmpty(); }
    bool empty() const { return isEmpty(); }
    const E &operator[](qsizetype i) const { return list()[i]; }
    E &operator[](qsizetype i) { return list()[i]; }
    const E &at(qsizetype i) const { return list().at(i); }
    const E &constFirst() const { return list().constFirst(); }
    const E &constLast() const { return list().constLast(); }
    const E &first() const { return list().first(); }
    const E &last() const { return list().last(); }
    E &first() { return list().first(); }
    E &last() { return list().last(); }
    const E &front() const { return list().front(); }
    const E &back() const { return list().back(); }
    E &front() { return list().front(); }
    E &back() { return list().back(); }
    E value(qsizetype i) const { return list().value(i); }
    const E *constData() const { return list().constData(); }
    List mid(qsizetype pos, qsizetype len = -1) const { return list().mid(pos, len); }
    template <class U>
    qsizetype indexOf(const U &v, qsizetype from = 0) const { return list().indexOf(v, from); }
    template <class U>
    bool contains(const U &v) const { return list().contains(v); }

    const_iterator begin() const { return list().begin(); }
    const_iterator end() const { return list().end(); }
    const_iterator cbegin() const { return list().cbegin(); }
    const_iterator cend() const { return list().cend(); }
    const_iterator constBegin() const { return list().constBegin(); }
    const_iterator constEnd() const { return list().constEnd(); }
    // Walking an empty list writes nothing, and makes no list for it.
    iterator begin() { return d ? list().begin() : iterator(); }
    iterator end() { return d ? list().end() : iterator(); }

    void append(const E &e) { list().append(e); }
    void append(E &&e) { list().append(std::move(e)); }
    void append(const List &l)
    {
        if (!l.isEmpty())
            list().append(l);
    }
    void prepend(const E &e) { list().prepend(e); }
    void insert(qsizetype i, const E &e) { list().insert(i, e); }
    void push_back(const E &e) { list().push_back(e); }
    SharedList &operator+=(const E &e) { return append(e), *this; }
    SharedList &operator+=(const List &l) { return append(l), *this; }
    SharedList &operator<<(const E &e) { return append(e), *this; }
    void move(qsizetype from, qsizetype to) { list().move(from, to); }
    void swapItemsAt(qsizetype i, qsizetype j) { list().swapItemsAt(i, j); }
    void reserve(qsizetype n) { list().reserve(n); }
    void clear() { d.reset(); }
    void removeAt(qsizetype i) { list().removeAt(i), freeIfEmpty(); }
    void remove(qsizetype i, qsizetype n = 1) { list().remove(i, n), freeIfEmpty(); }
    void removeFirst() { list().removeFirst(), freeIfEmpty(); }
    void removeLast() { list().removeLast(), freeIfEmpty(); }
    E takeAt(qsizetype i)
    {
        E e = list().takeAt(i);
        freeIfEmpty();
        return e;
    }
    E takeFirst() { return takeAt(0); }
    E takeLast() { return takeAt(size() - 1); }
    template <class Pred>
    qsizetype removeIf(Pred pred)
    {
        const qsizetype n = d ? list().removeIf(pred) : 0;
        freeIfEmpty();
        return n;
    }
    template <class U>
    qsizetype removeAll(const U &v)
    {
        const qsizetype n = d ? list().removeAll(v) : 0;
        freeIfEmpty();
        return n;
    }

    friend bool operator==(const SharedList &a, const SharedList &b)
    {
        return a.d.constData() == b.d.constData() || a.list() == b.list();
    }
    friend bool operator==(const SharedList &a, const List &b) { return a.list() == b; }

private:
    struct Box : QSharedData {
        explicit Box(const List &l) : list(l) {}
        explicit Box(List &&l) : list(std::move(l)) {}
        List list;
    };
    void freeIfEmpty()
    {
        if (d && d.constData()->list.isEmpty())
            d.reset();
    }
    static const List &none()
    {
        static const List nothing;
        return nothing;
    }
    QSharedDataPointer<Box> d;
};

}  // namespace quorl
