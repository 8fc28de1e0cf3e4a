#pragma once

// What a layer costs the program that holds it: its value (the record, its outline, its name and
// text) and the views of it an agent asks for beside it (get_document's text as the reply carries
// it, and the tree a script reads), so that an import held to a budget of memory holds what a
// document of its layers takes once it is open. The figures are what this build's values and views
// measure, rounded up (a test holds them to that); the pixels of a picture are counted with the
// images (ImageTally), not here.

#include "model/layer.h"

#include <algorithm>

namespace quorl::LayerMemory {

// A layer's record as this build lays it out, with what the allocator adds to it and the handle
// that holds it in its list (with the list's spare room). Contents a layer lacks take no room in
// it; those it has (a text, a picture…) are counted with their own figures.
constexpr quint64 recordBytes() { return sizeof(LayerData) + 16 + 2 * sizeof(void *); }
// The views of a layer an agent asks for beside it: get_document's reply (some 0.8 KB) and the
// tree a script reads (some 2 KB).
inline constexpr quint64 viewBytes = 2816;
// A layer with no outline, name or text: its record and its views.
inline constexpr quint64 layerBytes = recordBytes() + viewBytes;
// Each subpath of an outline, and each node of one (48 bytes and the list's share).
inline constexpr quint64 subpathBytes = 128;
inline constexpr quint64 nodeBytes = 64;
// Each character of a name or a text, in the value and in the views.
inline constexpr quint64 characterBytes = 32;

// What an outline of `subpaths` subpaths and `nodes` nodes adds to a layer.
constexpr quint64 outline(qsizetype subpaths, qsizetype nodes)
{
    return quint64(std::max<qsizetype>(subpaths, 0)) * subpathBytes + quint64(std::max<qsizetype>(nodes, 0)) * nodeBytes;
}

// The layer alone: its children count on their own.
quint64 own(const Layer &layer);
// Every layer of the trees, children included.
quint64 of(const QList<Layer> &layers);

}  // namespace quorl::LayerMemory
