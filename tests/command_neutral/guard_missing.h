// An include guard whose #define is missing.
#ifndef GUARD_MISSING_H_
int x;
#endif
