#pragma once

// The error of media import and placing, textures, the sound commands, recording and the
// companion link. Whoever catches it shows message() unchanged, so it must read as a whole
// sentence for the user.

#include "json_io.h"

namespace quorl {

class MediaError : public ModelError {
public:
    using ModelError::ModelError;
};

// A file that no picture decoder could make a picture of, said in the decoder's words: it may
// be no picture at all.
class UndecodedPicture : public MediaError {
public:
    using MediaError::MediaError;
};

} // namespace quorl
