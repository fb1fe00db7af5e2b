/* The plain C reference as a program of its own, for whole-process time and peak memory:
     marlix_bench_plain DSN USER PASSWORD QUERY
   prints "seconds=S cpu=C rows=N" (S and C the time and processor time of the read alone). */
#include <stdio.h>

#include "plain_odbc.h"

int main(int argc, char** argv) {
  double seconds = 0, cpu = 0;
  long rows;
  if (argc != 5) {
    fprintf(stderr, "usage: %s DSN USER PASSWORD QUERY\n", argv[0]);
    return 2;
  }
  rows = plain_walk(argv[1], argv[2], argv[3], argv[4], &seconds, &cpu);
  if (rows < 0) {
    fprintf(stderr, "the query failed\n");
    return 1;
  }
  printf("seconds=%.9f cpu=%.9f rows=%ld\n", seconds, cpu, rows);
  return 0;
}
