/* The DSP library: the tempo/pitch/rate processor (SoundTouch or Rubber Band),
 * our beat detector and our sample-format converter, behind a C-callable
 * interface. Handles come first; counts are 32-bit signed; settings are 32-bit
 * floats; DSP_ and BPM_ samples are 16-bit signed, channels interleaved.
 * A handle is used by one thread at a time. Nothing here throws: a C++
 * failure inside is caught at this boundary. */
#ifndef TVX_AUDIODSP_H
#define TVX_AUDIODSP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tempo/pitch/rate processor. Counts are frames. */
/* Sample rates (Hz) it stretches; the reader chain resamples anything else. */
#define DSP_MIN_RATE 1000
#define DSP_MAX_RATE 192000
void* NewDSP(void);
/* Ready for rate and channels; the four zeros and the one are fixed arguments.
 * Tempo, pitch and rate settings survive it. Audio at a rate outside 1 kHz ...
 * 192 kHz passes through unchanged; channels outside 1 ... 15 give no output. */
void DSP_init(void* dsp, int32_t sampleRate, int32_t channels, int32_t a0, int32_t a1, int32_t a2,
              int32_t a3, int32_t one);
/* The engine that stretches: Fast (SoundTouch, the default), Fine (Rubber
 * Band's R3 engine in real time, finer and costlier) or Fine, light (the same
 * with its short window: about half Fine's work, a little less fine). A
 * change clears what the handle holds, as DSP_clear; the format and the
 * settings are kept. Any other kind is taken as Fast. Fine output is on the
 * stretched timeline: a frame at source time t comes out at t / (combined
 * change), the start delay dropped and the flushed tail exactly what the
 * input is worth, the engine's own end included.
 * At neutral settings (no change of time and none of pitch, however the three
 * settings make it) no engine runs: from a clear the output is the input,
 * sample for sample and without delay. A setting change in the middle of a
 * stream that starts or stops an engine, or a Fine engine's first change of
 * pitch (Fine runs a faster pitch method until the pitch moves during a
 * stream, and one for moving pitch from then until the next DSP_init), hands
 * over to the new one fed from the position reached, with a 10 ms crossfade. */
enum { DSP_ENGINE_FAST = 0, DSP_ENGINE_FINE = 1, DSP_ENGINE_FINE_LIGHT = 2 };
void DSP_engine(void* dsp, int32_t kind);
/* The settings' ranges: tempo and rate in percent, pitch in semitones either
 * way. A value outside is taken as the nearer end, NaN as 0. */
enum { DSP_PERCENT_MIN = -50, DSP_PERCENT_MAX = 100, DSP_SEMITONES_MAX = 12 };
void DSP_tempo(void* dsp, float percent);   /* 0 = unchanged */
void DSP_pitch(void* dsp, float semitones); /* 0 = unchanged */
void DSP_speed(void* dsp, float percent);   /* rate: tempo and pitch together */
void DSP_putsamples(void* dsp, const int16_t* samples, int32_t frames);
/* Frames written, at most maxFrames; 0 when none is ready. */
int32_t DSP_getsamples(void* dsp, int16_t* dest, int32_t maxFrames);
/* The same frames as DSP_getsamples, before their conversion to 16 bits:
 * interleaved floats at full scale 1.0, not clipped (an engine's overshoots
 * above full scale kept). */
int32_t DSP_getfloats(void* dsp, float* dest, int32_t maxFrames);
/* Frames of the source the processor has taken in and not yet given back, on
 * the input's timeline: the frames put since the last clear less the frames
 * got times the change in force when they were got (both engines count; 0
 * after a clear). The position heard lags the input by this much. */
int32_t DSP_latency(void* dsp);
void DSP_flush(void* dsp);
void DSP_clear(void* dsp);
void DeleteDSP(void* dsp);
/* The version of the stretching library behind this one, e.g. "2.3.2". */
const char* DSP_version(void);
/* The version of the library behind the Fine engine, e.g. "3.1.2". */
const char* DSP_fine_version(void);

/* Sample-format converter. Type codes: 1 = 8-bit unsigned, 2 = 16-bit,
 * 4 = 24-bit packed, 8 = 32-bit integer, 16 = 32-bit float. Returns NULL for a
 * pair of formats it cannot convert (any unknown code, or rates or channel
 * counts that differ). Counts are bytes. */
void* NewSRC(int32_t srcRate, int32_t dstRate, int32_t srcChannels, int32_t dstChannels,
             int32_t srcType, int32_t dstType, int32_t a96, int32_t a8000, int32_t a1024);
/* Converts inBytes of input into output; *count = bytes written. A trailing
 * partial frame is held for the next call. output needs room for 2 bytes per
 * sample of every whole frame that the held bytes and the input make. Integer
 * widths round to nearest, ties to even; floats are scaled by 32768 and rounded
 * the same way (NaN gives 0); all clip to 16 bits. */
void SRC_process(void* src, const void* input, int32_t inBytes, void* output, int32_t* count);
/* Writes what the converter still holds; *count = its bytes, 0 once drained.
 * Formats convert without latency, so only a partial frame can be held; it
 * cannot be converted and is dropped, and the count is always 0. */
void SRC_flush(void* src, void* output, int32_t* count);
void DeleteSRC(void* src);

/* BPM detector. */
void* NewBPM(int32_t channels, int32_t sampleRate);
void BPM_write(void* bpm, const int16_t* samples, int32_t frames);
float BPM_value(void* bpm); /* beats per minute; 0 when none was found */
/* Up to max tempos (beats per minute, 75 ... 180), the first BPM_value's, the
   others the runners-up, each with its strength (0 ... 1); returns how many
   (0 when none was found). */
int32_t BPM_candidates(void* bpm, float* tempi, float* strengths, int32_t max);
void DeleteBPM(void* bpm);

#ifdef __cplusplus
}
#endif

#endif
