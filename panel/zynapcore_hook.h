/* The refresh thread's pause between two refreshes, replaceable for the
   tests (a clock they step).  fn gets the display interval; null restores
   the default, a wait for the interval that ends early when the panel
   ends.  Set it before main_fce. */
#ifndef ZYN_PANEL_ZYNAPCORE_HOOK_H
#define ZYN_PANEL_ZYNAPCORE_HOOK_H

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*zynapcore_pause_fn)(void *ctx, int interval_ms);
void zynapcore_set_pause(zynapcore_pause_fn fn, void *ctx);

#ifdef __cplusplus
}
#endif
#endif
