// The show track table.
#include "timing/show_tracks.h"

// Binds the show's sync tracks by name: the table holds each track's name and kind, and
// bind_show_tracks stores what the device returns for entry i in slot i. Table, slots and the
// ShowTrack enum share one index, so an entry added, removed or moved here needs the same change
// in the enum.
const ShowTrackInfo showTrackTable[SHOW_TRACK_COUNT] = {
    {"cam.rot", TRACK_FLOAT},     {"cam.dist", TRACK_FLOAT},    {"cam.xoffset", TRACK_FLOAT},
    {"cam.yoffset", TRACK_FLOAT}, {"cam.zoffset", TRACK_FLOAT}, {"cam.fov", TRACK_FLOAT},
    {"cam.tilt", TRACK_FLOAT},    {"tgt.x", TRACK_FLOAT},       {"tgt.y", TRACK_FLOAT},
    {"tgt.z", TRACK_FLOAT},       {"lodder.xpos", TRACK_FLOAT}, {"lodder.ypos", TRACK_FLOAT},
    {"lodder.zpos", TRACK_FLOAT}, {"lodder.diam", TRACK_FLOAT}, {"lodder.powr", TRACK_FLOAT},
    {"lodder.push", TRACK_FLOAT}, {"light.x", TRACK_FLOAT},     {"light.y", TRACK_FLOAT},
    {"light.z", TRACK_FLOAT},     {"light.fov", TRACK_FLOAT},   {"effect.br", TRACK_FLOAT},
    {"glow.br", TRACK_FLOAT},     {"glow.rad", TRACK_FLOAT},    {"glow.minus", TRACK_FLOAT},
    {"logo.num", TRACK_INT},      {"logo.br", TRACK_FLOAT},     {"lodder.br", TRACK_FLOAT},
    {"slit.pos", TRACK_FLOAT},    {"slit.br", TRACK_FLOAT},     {"flare.br", TRACK_FLOAT},
    {"sub.zpos", TRACK_FLOAT},    {"d.blockpow", TRACK_FLOAT},  {"d.sinpow", TRACK_FLOAT},
    {"d.linepow", TRACK_FLOAT},   {"d.colorsep", TRACK_FLOAT},  {"pipes.br", TRACK_FLOAT},
    {"balls.sep", TRACK_FLOAT},   {"balls.act", TRACK_INT},     {"balls.act2", TRACK_INT},
    {"balls.move", TRACK_FLOAT},
};

SyncTrack *showTracks[SHOW_TRACK_COUNT];

// Returns before the loop when there is no device, so slots from an earlier bind keep their
// values. The kind column plays no part in the lookup.
SyncDevice *bind_show_tracks(const char *prefix) {
    SyncDevice *device = sync_device_new(prefix);
    if (!device) return nullptr;
    for (int i = 0; i < SHOW_TRACK_COUNT; i++) showTracks[i] = sync_track_lookup(device, showTrackTable[i].name);
    return device;
}
