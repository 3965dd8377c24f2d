// For bench/studio.sh only: with PARLANDA_STUDIO_BENCH_SECONDS=N in the
// environment, the studio records prompt 1 at once, ends the take after N
// seconds (or at its 30 s limit), prints its own CPU time and memory over
// the take on standard output and ends the program. Without the variable
// nothing happens.
#pragma once

class StudioWindow;

void StartStudioBenchIfAsked(StudioWindow& studio);
