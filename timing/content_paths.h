// Where the show's content lies, relative to the working directory (the repository root):
// the soundtrack and the prefix of the sync-track files ("data/sync_NAME.track").
#pragma once

constexpr const char *MUSIC_FILE = "data/Tumbra.mp3";
constexpr const char *SYNC_PREFIX = "data/sync";
