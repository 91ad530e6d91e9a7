// A system chosen by the preprocessor.
#ifdef _WIN32
#endif
