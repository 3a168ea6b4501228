// What the leak checker of a sanitizer build is told of the outside libraries' own
// allocations: one list for the program and the test programs alike
// (platform/CMakeLists.txt, lark_leak_checked_program). Only those builds compile it.
//
// The media framework (GLib, GStreamer and its HTTP source) keeps allocations for the
// life of the process that the leak checker cannot trace back through the libraries'
// frames; they are the libraries' own, not ours. Among them is GLib's first quark
// table, made by its constructor before main: once a process has more quarks than that
// table holds (2048), GLib moves them to a larger one and keeps the old block on
// purpose, for readers that hold it without a lock. GStreamer's registry of a
// desktop's plugin set makes that many. libsane keeps allocations with its backends,
// which stay loaded to the end. Xlib keeps the record of an input method whose server
// went away (it closes the method itself; closing it again crashes). SRT's library
// (libsrt), which the libav plugin brings in through libavformat and which our code
// never calls, leaves a block of its own behind at times (seen at the end of a loaded
// run of the media tests).
//
// The decoders of the libav plugin lose a little of what they attach to the packets
// they decode (seen as enclosures stopped mid-stream at the program's end). The full
// stack of such a block runs through GStreamer's streaming thread, but libavcodec and
// libavutil are built without frame pointers, so the quick unwinder of a sanitizer
// build stops there and never reaches GStreamer's frames: those two libraries are
// named themselves. Our code never calls them.
//
// Each entry names a library (or Xlib's function) that must be in the allocation's
// stack: an allocation of our own code, made by our frames alone, is still reported.
// A block that one of these libraries makes for us to free (a string GStreamer
// returns, say) is covered as well: free such blocks where they are taken.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\nleak:libsoup-2.4.so\n"
         "leak:libsane.so\nleak:libsane-\nleak:_XimOpenIM\nleak:libsrt-\nleak:libavcodec.so\nleak:libavutil.so\n";
}
