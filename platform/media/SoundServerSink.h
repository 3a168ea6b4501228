// The players' own sound sink for the PulseAudio server, and the choice between it and
// GStreamer's own.
//
// A pipeline keeps time by its sound card: the card's crystal runs a little fast or slow
// against the system's clock (20 to 100 parts in a million on a laptop), and pictures
// timed by any other clock drift from the sound. GStreamer's PulseAudio sink keeps that
// time by libpulse's interpolating stream clock, which before PulseAudio 16.99.1 has two
// faults: read within the transport delay just after the sound starts again, it answers
// a time hundreds of years ahead (and never goes back afterwards), and before a stream's
// first start it answers the time the stream has sat corked. Our sink keeps the card's
// time from the server's own timing reports (how far the card has read, and how much
// the sink still holds), with no interpolation of libpulse's in between.
#pragma once

typedef struct _GstElement GstElement;

namespace larkmedia {

// Whether libpulse's stream clock can be trusted: version 16.99.1 or later, as the
// library loaded says at run time.
bool SoundServerClockSound();
// Whether the library version named so (such as "16.1" or "17.0") is one of those.
bool SoundServerClockSound(const char* version);

// A new sink of our own, opened on the user's sound server (its connection made, the
// element in READY; the caller owns it, a floating reference sunk), or null when no
// server answers within a few seconds.
GstElement* OpenSoundServerSink();

}  // namespace larkmedia
