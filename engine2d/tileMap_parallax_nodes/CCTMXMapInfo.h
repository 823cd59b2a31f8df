#ifndef ENGINE2D_TMX_MAP_INFO_H
#define ENGINE2D_TMX_MAP_INFO_H

// Reads a TMX map (a .tmx file, or TMX text with a folder for its relative
// paths) through the SAX parser and holds the result: orientation and sizes,
// tilesets, tile layers with their decoded GIDs, object groups, the map's
// properties and the properties of single tiles (keyed by GID).
//
// Tile data must be base64 text, optionally gzip or zlib compressed, that
// decodes to exactly width x height little-endian 32-bit GIDs. A map that
// breaks this (CSV or XML tile lists, an unknown compression, short, long or
// corrupt data, a layer without data, a layer of impossible size) is refused:
// the parse reports failure with a log line and formatWith* give NULL.

#include <string>

#include "CCArray.h"
#include "CCDictionary.h"
#include "CCGeometry.h"
#include "CCSAXParser.h"
#include "CCTMXLayerInfo.h"
#include "CCTMXObjectGroup.h"
#include "CCTMXTilesetInfo.h"
#include "CCTMXTypes.h"

NS_CC_BEGIN

class CC_DLL CCTMXMapInfo : public CCObject, public CCSAXDelegator
{
public:
    virtual int getOrientation() const { return m_nOrientation; }
    virtual void setOrientation(int var) { m_nOrientation = var; }
    // In tiles.
    virtual const CCSize& getMapSize() const { return m_tMapSize; }
    virtual void setMapSize(const CCSize& var) { m_tMapSize = var; }
    // In pixels.
    virtual const CCSize& getTileSize() const { return m_tTileSize; }
    virtual void setTileSize(const CCSize& var) { m_tTileSize = var; }
    // The array and dictionary setters retain the new object and release
    // the old one.
    virtual CCArray* getLayers() { return m_pLayers; }
    virtual void setLayers(CCArray* var);
    virtual CCArray* getTilesets() { return m_pTilesets; }
    virtual void setTilesets(CCArray* var);
    virtual CCArray* getObjectGroups() { return m_pObjectGroups; }
    virtual void setObjectGroups(CCArray* var);
    virtual int getParentElement() const { return m_nParentElement; }
    virtual void setParentElement(int var) { m_nParentElement = var; }
    virtual unsigned int getParentGID() const { return m_uParentGID; }
    virtual void setParentGID(unsigned int var) { m_uParentGID = var; }
    virtual int getLayerAttribs() const { return m_nLayerAttribs; }
    virtual void setLayerAttribs(int var) { m_nLayerAttribs = var; }
    virtual bool getStoringCharacters() const { return m_bStoringCharacters; }
    virtual void setStoringCharacters(bool var) { m_bStoringCharacters = var; }
    virtual CCDictionary* getProperties() { return m_pProperties; }
    virtual void setProperties(CCDictionary* var);

    CCTMXMapInfo();
    virtual ~CCTMXMapInfo();

    // Autoreleased, or NULL when the file cannot be parsed or is refused.
    static CCTMXMapInfo* formatWithTMXFile(const char* tmxFile);
    // Autoreleased, or NULL when the text cannot be parsed or is refused.
    static CCTMXMapInfo* formatWithXML(const char* tmxString, const char* resourcePath);

    bool initWithTMXFile(const char* tmxFile);
    bool initWithXML(const char* tmxString, const char* resourcePath);

    // False for a file or text that is not well-formed XML, for null or
    // empty text, and for a refused map.
    bool parseXMLFile(const char* xmlFilename);
    bool parseXMLString(const char* xmlString);

    CCDictionary* getTileProperties() { return m_pTileProperties; }
    void setTileProperties(CCDictionary* tileProperties);

    const char* getCurrentString() { return m_sCurrentString.c_str(); }
    void setCurrentString(const char* currentString) { m_sCurrentString = currentString ? currentString : ""; }
    const char* getTMXFileName() { return m_sTMXFileName.c_str(); }
    void setTMXFileName(const char* fileName) { m_sTMXFileName = fileName ? fileName : ""; }

    // ---- CCSAXDelegator
    virtual void startElement(void* ctx, const char* name, const char** atts);
    virtual void endElement(void* ctx, const char* name);
    virtual void textHandler(void* ctx, const char* ch, int len);

protected:
    void internalInit(const char* tmxFileName, const char* resourcePath);
    // Logs the reason once per parse and makes the parse fail.
    void refuse(const char* format, ...);
    // Parses with this object as delegator; the refusal state is checked by
    // the public entry points only.
    bool parseWith(const char* xmlFilename, const char* xmlString);
    // Whether every layer holds its GIDs, once the whole map is read.
    bool layersComplete();
    // The folder that relative paths of the map start from, ending in "/"
    // (or "" for none).
    std::string relativeBase();
    void readTileData();

    int m_nOrientation;
    CCSize m_tMapSize;
    CCSize m_tTileSize;
    CCArray* m_pLayers;
    CCArray* m_pTilesets;
    CCArray* m_pObjectGroups;
    int m_nParentElement;
    unsigned int m_uParentGID;
    int m_nLayerAttribs;
    bool m_bStoringCharacters;
    CCDictionary* m_pProperties;
    std::string m_sTMXFileName;
    std::string m_sResources;
    std::string m_sCurrentString;
    CCDictionary* m_pTileProperties;

    // Set when the map must not be built.
    bool m_bRefused;
    // How deep the parse is in external tileset files (0 in the map itself).
    int m_nExternalDepth;
    // The "firstgid" of the element that referenced the external tileset
    // being read, or -1 when it named none.
    long long m_llExternalFirstGid;
};

NS_CC_END

#endif
