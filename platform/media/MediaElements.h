// The playing element and what is set up on it: playbin with the sinks the player
// wants (the picture feed's, the system's sound output, or fake sinks for tests), the
// watch on the web source's answer, the volume, and what a stream's media types and
// errors are in a person's words. The pipeline keeps the time of its sound sink's
// clock, the sound card's.
#pragma once

#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstObject GstObject;
typedef struct _GstCaps GstCaps;

namespace larkmedia {

class PictureFeed;

// Starts the media framework once for the process; EMediaError when it cannot start.
void StartFramework();
// A playing element (a floating reference sunk: the caller owns it) for the address
// ("" for none yet), with the picture feed's sink (null: the video of a stream is not
// decoded) and, with a test's fake sinks, its fake sound sink (otherwise none yet: see
// RealSoundSinks); null when the framework has no playbin.
GstElement* MakePlaybin(const std::string& uri, PictureFeed* feed);
// Whether the players' sound goes to the system's sound server (not to a test's fake
// sinks): the pipeline then gives each element its sound sink.
bool RealSoundSinks();
// A sound sink for the user's sound server, opened (its connection made, in READY; the
// caller owns it, a floating reference sunk), or null when no server answers. Waits on
// the server, a few seconds at most: never called on a window's thread. A server that
// answers and takes no sound (it has no device) refuses the stream when it starts
// (Pipeline::SoundFailed).
GstElement* OpenSoundSink();
// A sink that takes the sound and drops it at the pace of the system's clock (the
// pictures keep to it), for when no sound can be heard; the caller owns it.
GstElement* SilentSoundSink();
// The shared volume and mute (SharedLoudness) on the element.
void SetLoudness(GstElement* playbin);
// Whether the element's source can be sought as far as its answer tells: false for a
// web server that does not take ranges, and for Windows Media read from the web.
bool SourceCanSeek(GstElement* playbin);
// Whether what sent a message is the element's web source.
bool FromWebSource(GstElement* playbin, GstObject* sender);
// What a stream of these caps is ("MP3 audio", "H.264 video"...), and whether they are
// sound or pictures at all.
std::string DescribeCaps(const GstCaps* caps);
bool IsMediaCaps(const GstCaps* caps);

}  // namespace larkmedia
