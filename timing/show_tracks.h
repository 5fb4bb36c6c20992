// The show's 40 sync tracks: names, kinds and binding order, and one slot per track.
#pragma once

#include "sync/data.h"

enum ShowTrack {
    TRACK_CAM_ROT, TRACK_CAM_DIST, TRACK_CAM_XOFFSET, TRACK_CAM_YOFFSET, TRACK_CAM_ZOFFSET,
    TRACK_CAM_FOV, TRACK_CAM_TILT, TRACK_TGT_X, TRACK_TGT_Y, TRACK_TGT_Z,
    TRACK_LODDER_XPOS, TRACK_LODDER_YPOS, TRACK_LODDER_ZPOS, TRACK_LODDER_DIAM, TRACK_LODDER_POWR,
    TRACK_LODDER_PUSH, TRACK_LIGHT_X, TRACK_LIGHT_Y, TRACK_LIGHT_Z, TRACK_LIGHT_FOV,
    TRACK_EFFECT_BR, TRACK_GLOW_BR, TRACK_GLOW_RAD, TRACK_GLOW_MINUS, TRACK_LOGO_NUM,
    TRACK_LOGO_BR, TRACK_LODDER_BR, TRACK_SLIT_POS, TRACK_SLIT_BR, TRACK_FLARE_BR,
    TRACK_SUB_ZPOS, TRACK_D_BLOCKPOW, TRACK_D_SINPOW, TRACK_D_LINEPOW, TRACK_D_COLORSEP,
    TRACK_PIPES_BR, TRACK_BALLS_SEP, TRACK_BALLS_ACT, TRACK_BALLS_ACT2, TRACK_BALLS_MOVE,
    SHOW_TRACK_COUNT
};

enum ShowTrackKind { TRACK_FLOAT, TRACK_INT };

struct ShowTrackInfo {
    const char *name;
    ShowTrackKind kind;
};

// In binding order; start_music walks it.
extern const ShowTrackInfo showTrackTable[SHOW_TRACK_COUNT];
// The slots: null until the music starts, then the bound tracks.
extern SyncTrack *showTracks[SHOW_TRACK_COUNT];

// Opens a sync device over prefix and binds every slot in table order; null (and the slots
// left as they were) when the device cannot be made.
SyncDevice *bind_show_tracks(const char *prefix);
