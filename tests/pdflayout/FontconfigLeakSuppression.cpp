// fontconfig 2.14 loses a few hundred bytes while it parses the system's configuration files on first use;
// they are lost inside the library, before any call of ours returns, and no call frees them. The leak checker
// of the sanitizer build is told to pass over that library alone, so leaks of our own still fail the tests.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
