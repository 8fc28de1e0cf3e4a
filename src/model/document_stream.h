#pragma once

// The two ways between a document and its ".quorl" bytes, both following each type's one
// description of its fields (json_fields.h). `readDocument` and `writeDocument` take the direct
// way and turn to the tree only when it declines; both are here for the tests that hold them to
// each other.
//
// Direct: written from the model by a streaming writer and read by a pull reader that builds
// the model as it goes, with no JSON tree in between.
// Through Qt's JSON tree: the way that names what is wrong with a file or a value.

#include "document.h"

#include <optional>

namespace quorl::document_file {

// Nothing when a value cannot be written (not finite, a text too long, an image that does not
// encode): the tree's way then says which, in its words.
std::optional<QByteArray> writeDirect(const QuorlDocument &doc);
QByteArray writeThroughTree(const QuorlDocument &doc);

// Nothing when the bytes are anything but a readable document in JSON as Qt reads it: the
// tree's way then judges them. Images are charged to the caller's PixelBudget, if any.
std::optional<QuorlDocument> readDirect(const QByteArray &bytes);
QuorlDocument readThroughTree(const QByteArray &bytes, const DocumentReadLimits &limits);

}  // namespace quorl::document_file
