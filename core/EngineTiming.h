// What the tempo/pitch/rate engine behind a reader's processing hook holds
// back, as the playback channel asks for it to place what is heard: filled by
// the processing chain, read by the channel, both on the thread that plays.
#pragma once

namespace tvx {

struct TEngineTiming {
  // Source frames taken in and not yet given out.
  double LatencySourceFrames = 0.0;
  // Source frames each output frame stands for (the combined speed and tempo
  // change; pitch keeps it).
  double SourcePerOutputFrame = 1.0;
};

}  // namespace tvx
