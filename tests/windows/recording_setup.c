/* A driver setup DLL for the tests: ConfigDSN as odbccp32 calls it for SQLConfigDataSource, which
 * records what it was asked instead of touching any data source. Under Wine the installer loads the
 * DLL that the driver's "Driver" value in Wine's registry names. Each call appends one line to the
 * file named by MARLIX_SETUP_RECORD: the request, the driver and the attributes separated by "|"
 * (the attributes' NULs as ";"). */
#include <windows.h>
#include <stdio.h>
#include <string.h>

__declspec(dllexport) BOOL WINAPI ConfigDSN(HWND parent, WORD request, LPCSTR driver, LPCSTR attributes) {
  (void)parent;
  char file[MAX_PATH];
  if (GetEnvironmentVariableA("MARLIX_SETUP_RECORD", file, sizeof file) == 0) return FALSE;
  FILE* record = fopen(file, "ab");
  if (record == NULL) return FALSE;
  fprintf(record, "%u|%s|", (unsigned)request, driver != NULL ? driver : "");
  for (const char* a = attributes; a != NULL && *a != '\0'; a += strlen(a) + 1) fprintf(record, "%s;", a);
  fputs("\n", record);
  fclose(record);
  return TRUE;
}
