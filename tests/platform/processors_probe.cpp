/* processors_probe.cpp -- prints SystemProcessorsAllowed(), for a test that runs it under taskset */
#include <stdio.h>

#include "platform/processors.h"

int main(void) {
  printf("%d\n", SystemProcessorsAllowed());
  return 0;
}
