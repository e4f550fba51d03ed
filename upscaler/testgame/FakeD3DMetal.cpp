// Stands in for the D3DMetal graphics layer's image: the upscaler only looks at where it was loaded from.

extern "C" int fakeD3DMetalMarker()
{
    return 1;
}
