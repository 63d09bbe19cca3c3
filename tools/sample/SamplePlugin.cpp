// The sample product's plug-in library: a real shared library with one exported function,
// so that the sample bundles carry a genuine ELF file to install.
extern "C" __attribute__ ((visibility ("default"))) const char* ombrixSampleVersion()
{
    return "Ombrix sample plug-in " OMBRIX_SAMPLE_VERSION;
}
