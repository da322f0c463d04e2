/* The worker role of zynsp: the step the command line asks for, run on the
   job file of -j.  One worker per process. */
#ifndef ZYN_SERVER_SP_SPWORKER_H
#define ZYN_SERVER_SP_SPWORKER_H

#ifdef __cplusplus
extern "C" {
#endif

struct SpOptions;

/* Runs the worker of opts->action on opts->jobFile: conversion
   (SPACTION_CFCONV), test (SPACTION_TEST), compression (SPACTION_CMPR),
   delivery (SPACTION_DELIVER) or encryption (SPACTION_CRYPT), and returns
   its result code; any other action gives 24000200.  A worker that this
   build does not hold gives 24000200 too, with a trace. */
int RunWorker(struct SpOptions *opts);

#ifdef __cplusplus
}
#endif
#endif
