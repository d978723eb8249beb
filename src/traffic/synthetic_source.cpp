/*
 * Fills a batch with one generated frame, leaving Detailed untouched.
 */
#include "traffic/synthetic_source.h"

void SyntheticSource::NextFrames(FrameBatch& batch, FrameCounter&) {
    batch.CaptureTicks = 0;
    batch.Frames[0] = Generator.NextFrame();
    batch.Count = 1;
}
