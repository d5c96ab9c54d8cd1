// A decoded picture in memory: RGBA8, rows top first. Decoding and PNG writing go through SDL_image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kengine {

class Image {
public:
    // Resolves the name through FileUtils; false (and a log line) when missing or undecodable.
    bool initWithFile(const std::string& filename);
    bool initWithEncodedData(const unsigned char* data, size_t size);
    bool initWithRGBA(int width, int height, const uint8_t* rgba);
    // The size a PNG file declares in its header, without decoding it; false for anything else.
    static bool pngSize(const unsigned char* data, size_t size, int* width, int* height);

    int getWidth() const { return m_width; }
    int getHeight() const { return m_height; }
    bool isEmpty() const { return m_width == 0 || m_height == 0; }
    const uint8_t* getData() const { return m_pixels.data(); }
    uint8_t* getData() { return m_pixels.data(); }
    size_t getDataSize() const { return m_pixels.size(); }

    // RGBA of one pixel, (0,0) top left.
    uint32_t pixelAt(int x, int y) const;
    void flipVertical();
    bool savePNG(const std::string& path) const;

private:
    int m_width = 0, m_height = 0;
    std::vector<uint8_t> m_pixels;
};

}  // namespace kengine
