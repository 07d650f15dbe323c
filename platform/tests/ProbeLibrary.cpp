// A loadable library for the loader tests.
extern "C" __attribute__((visibility("default"))) int k3ProbeAnswer() { return 42; }
