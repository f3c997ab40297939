/* Loaded into the Linux game (LD_PRELOAD) by scripts/band-time: writes the moment of every call
 * that hands the synthesizer a channel message, in milliseconds of the monotonic clock, one a
 * line, to the file named by SNOWTONE_BAND_LOG, then makes the call. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static FILE* logFile;
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;

static void note(int status) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    pthread_mutex_lock(&logLock);
    if (logFile == NULL) {
        const char* name = getenv("SNOWTONE_BAND_LOG");
        logFile = fopen(name != NULL ? name : "/dev/null", "w");
    }
    if (logFile != NULL) {
        fprintf(logFile, "%.3f %x\n", now.tv_sec * 1000.0 + now.tv_nsec / 1e6, status);
        fflush(logFile);
    }
    pthread_mutex_unlock(&logLock);
}

#define PASS(name, status, params, args)                              \
    int name params {                                                 \
        static int(*real) params;                                     \
        if (real == NULL) {                                           \
            real = (int(*) params)dlsym(RTLD_NEXT, #name);            \
        }                                                             \
        note(status);                                                 \
        return real args;                                             \
    }

typedef struct _fluid_synth_t fluid_synth_t;
PASS(fluid_synth_noteon, 0x90, (fluid_synth_t * s, int c, int k, int v), (s, c, k, v))
PASS(fluid_synth_noteoff, 0x80, (fluid_synth_t * s, int c, int k), (s, c, k))
PASS(fluid_synth_key_pressure, 0xA0, (fluid_synth_t * s, int c, int k, int v), (s, c, k, v))
PASS(fluid_synth_cc, 0xB0, (fluid_synth_t * s, int c, int n, int v), (s, c, n, v))
PASS(fluid_synth_program_change, 0xC0, (fluid_synth_t * s, int c, int p), (s, c, p))
PASS(fluid_synth_channel_pressure, 0xD0, (fluid_synth_t * s, int c, int v), (s, c, v))
PASS(fluid_synth_pitch_bend, 0xE0, (fluid_synth_t * s, int c, int v), (s, c, v))
