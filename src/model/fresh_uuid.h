#pragma once

// New random ids for the values of a document (layers, effects, artboards…).
//
// QUuid::createUuid asks the system's generator for every id, which on this hardware means a
// random number from the processor: on a virtual machine each one costs microseconds, and a page
// of a few hundred thousand paths spent half the time of making its layers there. These come from
// a fast generator of each thread's own, seeded once from the system's randomness (and again in
// a forked child): version-4 UUIDs of 122 random bits, as unlikely to meet as the system's.

#include <QUuid>

namespace quorl {

QUuid freshUuid();

}  // namespace quorl
