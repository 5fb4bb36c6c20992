// MP3 encoding of the mastered soundtrack with LAME, with an ID3v2 tag that carries the
// title, artist, tempo and length, and the LAME info frame for gapless decoding.
#pragma once

#include <string>
#include <vector>

#include "song.h"

// Each writes its file whole or not at all; on failure *error says why ("PATH: reason").
bool encode_mp3(const Song &song, const std::vector<float> &stereo, const std::string &path, std::string *error);
// 16-bit PCM WAV, for listening and for checks that need the exact samples.
bool write_wav(const std::vector<float> &stereo, const std::string &path, std::string *error);
