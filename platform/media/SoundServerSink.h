// The players' own sound sink for the PulseAudio server (or PipeWire's service of its
// protocol).
//
// A pipeline keeps time by its sound card: the card's crystal runs a little fast or slow
// against the system's clock (20 to 100 parts in a million on a laptop), and pictures
// timed by any other clock drift from the sound. GStreamer's PulseAudio sink keeps that
// time by libpulse's interpolating stream clock. Before PulseAudio 16.99.1 that clock has
// two faults: read within the transport delay just after the sound starts again, it
// answers a time hundreds of years ahead (and never goes back afterwards), and before a
// stream's first start it answers the time the stream has sat corked. From 16.99.1 on,
// on PipeWire's service, its rate estimate runs 1 to 3 % slow between the library's
// timing updates and each update (every 1.5 s once the stream has played 2.5 s) puts it
// forward by 10 to 55 ms: pictures judder. Our sink keeps the card's time from the
// server's own timing reports (how far the card has read, and how much the sink still
// holds), fitted over many reports (ReportClock.h), with no interpolation of libpulse's.
#pragma once

typedef struct _GstElement GstElement;

namespace larkmedia {

// A new sink of our own, opened on the user's sound server (its connection made, the
// element in READY; the caller owns it, a floating reference sunk), or null when no
// server answers within a few seconds.
GstElement* OpenSoundServerSink();

}  // namespace larkmedia
