#pragma once

// A pending request that opens the sound-operation sheet: add an operation of a kind, or edit one.

#include "model/soundtrack.h"

#include <QUuid>

#include <optional>

namespace quorl {

struct SoundFilterRequest {
    QUuid id = QUuid::createUuid();
    AudioOpKind kind = AudioOpKind::trim;
    std::optional<AudioOp> editing;

    friend bool operator==(const SoundFilterRequest &a, const SoundFilterRequest &b)
    {
        return a.id == b.id && a.kind == b.kind && a.editing == b.editing;
    }
};

}  // namespace quorl
