#pragma once

// The engines' OpenMP regions of one thread are run by the program itself rather than by the
// OpenMP runtime (see openmp_regions.cpp); defined where that code is linked in.

// How many regions have been run so.
extern "C" unsigned long long omrel_openmp_regions_run_here();
