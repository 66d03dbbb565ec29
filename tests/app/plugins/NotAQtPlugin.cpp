// A shared library that is not a Qt plugin, where the update plug-in belongs.
extern "C" int corvaneNotAPlugin()
{
    return 42;
}
