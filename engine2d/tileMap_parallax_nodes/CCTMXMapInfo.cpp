/*
 * Turns TMX map XML into layer, tileset, object group and property records through SAX callbacks.
 * Both init methods reset the collections with internalInit, then parse with this object as the
 * delegator: startElement creates records and notes the current parent, textHandler gathers the
 * text of a data element, and endElement has readTileData decode it into GIDs. Nested elements
 * attach to the last record of their array, so document order decides what belongs to what.
 * Content that makes the map unusable goes through refuse, which only logs and sets a flag;
 * parsing runs on, and the parse methods report the failure afterwards.
 */
#include "CCTMXMapInfo.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <map>

#include "CCCommon.h"
#include "CCCreate.h"
#include "CCFileUtils.h"
#include "CCString.h"
#include "ZipUtils.h"
#include "base64.h"

NS_CC_BEGIN

namespace {

typedef std::map<std::string, std::string> AttributeMap;

// The attribute list as a map; the first occurrence of a name wins.
AttributeMap readAttributes(const char** atts)
{
    // The list alternates names and values and ends with NULL; a last name without a value ends
    // the loop and is dropped.
    AttributeMap attributes;
    if (atts) {
        for (int i = 0; atts[i] && atts[i + 1]; i += 2) {
            attributes.insert(std::make_pair(std::string(atts[i]), std::string(atts[i + 1])));
        }
    }
    return attributes;
}

// A missing attribute reads as an empty string, so callers cannot tell it from one written as "".
// The reference points into the map or to the static string, so it must not outlive the map.
const std::string& attr(const AttributeMap& attributes, const char* name)
{
    static const std::string empty;
    AttributeMap::const_iterator it = attributes.find(name);
    return it == attributes.end() ? empty : it->second;
}

// atoi, but out-of-range text saturates instead of being undefined.
int attrInt(const AttributeMap& attributes, const char* name)
{
    const std::string& text = attr(attributes, name);
    // Missing or non-numeric text gives 0, and "12px" gives 12. Where long is no wider than int,
    // strtol itself saturates and the checks below never fire.
    long value = strtol(text.c_str(), NULL, 10);
    if (value > INT_MAX) {
        return INT_MAX;
    }
    if (value < INT_MIN) {
        return INT_MIN;
    }
    return (int)value;
}

double attrDouble(const AttributeMap& attributes, const char* name)
{
    return atof(attr(attributes, name).c_str());
}

// atof narrowed to float, saturating at the float range (NaN stays NaN).
float attrFloat(const AttributeMap& attributes, const char* name)
{
    double value = attrDouble(attributes, name);
    if (value > FLT_MAX) {
        return FLT_MAX;
    }
    if (value < -FLT_MAX) {
        return -FLT_MAX;
    }
    return (float)value;
}

// The integer part, saturated; NaN gives 0.
long long truncated(double value)
{
    // Only NaN differs from itself.
    if (value != value) {
        return 0;
    }
    // Converting a double outside the long long range is undefined. 9.2e18 lies a little under the
    // type's maximum of about 9.223e18, which also leaves room for the int that the object x
    // position adds to a result.
    if (value >= 9.2e18) {
        return 9200000000000000000LL;
    }
    if (value <= -9.2e18) {
        return -9200000000000000000LL;
    }
    return (long long)value;
}

CCString* newString(const std::string& text)
{
    return CCString::create(text);
}

void setNamed(CCDictionary* dict, const std::string& name, CCObject* value)
{
    // A dictionary that a script replaced with an integer-keyed one takes no
    // named entries.
    if (dict && dict->getDictType() != kCCDictInt) {
        dict->setObject(value, name);
    }
}

CCDictionary* tileDictionary(CCDictionary* tileProperties, unsigned int gid)
{
    // String-keyed dictionaries cannot be asked for an integer key. The NULL returned here, or for
    // an unknown GID, is passed on to setNamed, which ignores it.
    if (!tileProperties || tileProperties->getDictType() == kCCDictStr) {
        return NULL;
    }
    // The GID is cast to int just as when startElement stores the tile's dictionary, so both use
    // the same key even for GIDs above INT_MAX.
    return dynamic_cast<CCDictionary*>(tileProperties->objectForKey((int)gid));
}

// The last element of an array as the expected kind, or NULL (also when a
// script replaced the array with something else).
template <typename T>
T* lastOf(CCArray* array)
{
    return array ? dynamic_cast<T*>(array->lastObject()) : NULL;
}

// Whether a layer of this size may be read: positive sides and at most
// kCCTMXMaxLayerCells cells.
bool acceptableLayerSize(float width, float height)
{
    // The order matters: each side is bounded before it is cast to unsigned int, and NaN fails the
    // first comparisons. The product is taken in double because it could wrap in 32 bits: 100000 x
    // 100000 is 10000000000 cells.
    return width >= 1 && height >= 1 && width <= (float)kCCTMXMaxLayerCells && height <= (float)kCCTMXMaxLayerCells
           && (double)(unsigned int)width * (double)(unsigned int)height <= (double)kCCTMXMaxLayerCells;
}

} // namespace

// The collections stay NULL until internalInit fills them. An external first GID of -1 means that
// no referencing map has given one.
CCTMXMapInfo::CCTMXMapInfo()
: m_nOrientation(CCTMXOrientationOrtho)
, m_tMapSize(CCSizeZero)
, m_tTileSize(CCSizeZero)
, m_pLayers(NULL)
, m_pTilesets(NULL)
, m_pObjectGroups(NULL)
, m_nParentElement(TMXPropertyNone)
, m_uParentGID(0)
, m_nLayerAttribs(TMXLayerAttribNone)
, m_bStoringCharacters(false)
, m_pProperties(NULL)
, m_pTileProperties(NULL)
, m_bRefused(false)
, m_nExternalDepth(0)
, m_llExternalFirstGid(-1)
{
}

CCTMXMapInfo::~CCTMXMapInfo()
{
    CC_SAFE_RELEASE(m_pTilesets);
    CC_SAFE_RELEASE(m_pLayers);
    CC_SAFE_RELEASE(m_pProperties);
    CC_SAFE_RELEASE(m_pTileProperties);
    CC_SAFE_RELEASE(m_pObjectGroups);
}

CCTMXMapInfo* CCTMXMapInfo::formatWithTMXFile(const char* tmxFile)
{
    return ccCreateWith<CCTMXMapInfo>(&CCTMXMapInfo::initWithTMXFile, tmxFile);
}

CCTMXMapInfo* CCTMXMapInfo::formatWithXML(const char* tmxString, const char* resourcePath)
{
    return ccCreateWith<CCTMXMapInfo>(&CCTMXMapInfo::initWithXML, tmxString, resourcePath);
}

// Gives the object fresh collections and parser state before a parse. Only one of the two names is
// normally given; a NULL one leaves its member as it was, and relativeBase later picks between
// them.
void CCTMXMapInfo::internalInit(const char* tmxFileName, const char* resourcePath)
{
    setTilesets(CCArray::create());
    setLayers(CCArray::create());
    setObjectGroups(CCArray::createWithCapacity(4));
    if (tmxFileName != NULL) {
        m_sTMXFileName = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(tmxFileName);
    }
    if (resourcePath != NULL) {
        m_sResources = resourcePath;
    }
    setProperties(CCDictionary::create());
    setTileProperties(CCDictionary::create());
    m_sCurrentString = "";
    m_bStoringCharacters = false;
    m_nLayerAttribs = TMXLayerAttribNone;
    m_nParentElement = TMXPropertyNone;
}

bool CCTMXMapInfo::initWithTMXFile(const char* tmxFile)
{
    if (tmxFile == NULL || tmxFile[0] == '\0') {
        CCLog("CCTMXMapInfo: no map file name");
        return false;
    }
    internalInit(tmxFile, NULL);
    // Parses the resolved path rather than the argument, so the file read is the one whose folder
    // relativeBase reports.
    return parseXMLFile(m_sTMXFileName.c_str());
}

bool CCTMXMapInfo::initWithXML(const char* tmxString, const char* resourcePath)
{
    internalInit(NULL, resourcePath);
    return parseXMLString(tmxString);
}

// Parses the file when xmlFilename is given, otherwise xmlString, which must then not be NULL and
// must have a length that fits the cast. It is also called from inside startElement for an
// external tileset; the nested parser is a separate local one, but its callbacks write to the same
// members as the outer parse.
bool CCTMXMapInfo::parseWith(const char* xmlFilename, const char* xmlString)
{
    CCSAXParser parser;
    if (!parser.init("UTF-8")) {
        return false;
    }
    parser.setDelegator(this);
    if (xmlFilename) {
        return parser.parse(xmlFilename);
    }
    return parser.parse(xmlString, (unsigned int)strlen(xmlString));
}

bool CCTMXMapInfo::parseXMLString(const char* xmlString)
{
    if (xmlString == NULL || xmlString[0] == '\0') {
        return false;
    }
    if (strlen(xmlString) > (size_t)INT_MAX) {
        CCLog("CCTMXMapInfo: the map text is too long");
        return false;
    }
    // Clears the verdict of an earlier parse. It is done here and not in parseWith, because a
    // nested tileset parse would otherwise wipe a refusal already made by the map around it.
    m_bRefused = false;
    bool ok = parseWith(NULL, xmlString);
    // Well-formed XML is not enough: the content must not have been refused either. layersComplete
    // comes last, so it looks for missing tile data only when nothing else has gone wrong.
    return ok && !m_bRefused && layersComplete();
}

bool CCTMXMapInfo::parseXMLFile(const char* xmlFilename)
{
    if (xmlFilename == NULL || xmlFilename[0] == '\0') {
        return false;
    }
    m_bRefused = false;
    bool ok = parseWith(xmlFilename, NULL);
    if (!ok) {
        CCLog("CCTMXMapInfo: cannot parse the map file %s", xmlFilename);
    }
    return ok && !m_bRefused && layersComplete();
}

// Marks the map as unusable without stopping the parser, since the callbacks return nothing. Only
// the first reason is logged, because later ones are often consequences of it; text beyond 511
// characters is cut off.
void CCTMXMapInfo::refuse(const char* format, ...)
{
    if (m_bRefused) {
        return;
    }
    m_bRefused = true;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    CCLog("CCTMXMapInfo: %s; the map is refused", text);
}

// Catches layers that never got a GID array, such as a layer element without a data element. A map
// with no layers at all passes.
bool CCTMXMapInfo::layersComplete()
{
    CCObject* pObj = NULL;
    CCARRAY_FOREACH(m_pLayers, pObj)
    {
        CCTMXLayerInfo* layer = dynamic_cast<CCTMXLayerInfo*>(pObj);
        if (!layer || layer->m_pTiles == NULL) {
            refuse("layer '%s' has no tile data", layer ? layer->m_sName.c_str() : "?");
            return false;
        }
    }
    return true;
}

// The folder that image and tileset names are relative to, with its trailing slash:
// "maps/level.tmx" gives "maps/". Without a slash in the file name the resource path is used, so
// "res" gives "res/"; with neither, the result is empty and names are used as they stand.
std::string CCTMXMapInfo::relativeBase()
{
    size_t slash = m_sTMXFileName.find_last_of('/');
    if (slash != std::string::npos) {
        return m_sTMXFileName.substr(0, slash + 1);
    }
    if (!m_sResources.empty()) {
        return m_sResources + "/";
    }
    return "";
}

// Dispatches on the element name. Elements that can own properties set m_nParentElement, which
// later property elements consult. During an external tileset this method is re-entered through
// parseWith, and the tilesets and tiles found there land in the same collections as the map's own.
void CCTMXMapInfo::startElement(void* ctx, const char* name, const char** atts)
{
    CC_UNUSED_PARAM(ctx);
    if (name == NULL) {
        return;
    }
    AttributeMap attributes = readAttributes(atts);
    std::string elementName = name;

    if (elementName == "map") {
        const std::string& orientation = attr(attributes, "orientation");
        if (orientation == "orthogonal") {
            m_nOrientation = CCTMXOrientationOrtho;
        } else if (orientation == "isometric") {
            m_nOrientation = CCTMXOrientationIso;
        } else if (orientation == "hexagonal") {
            m_nOrientation = CCTMXOrientationHex;
        } else {
            // Not a refusal: the orientation keeps its former value, which is orthogonal for a new
            // object.
            CCLog("CCTMXMapInfo: unsupported orientation '%s'", orientation.c_str());
        }
        // Object groups and objects convert their positions with these two sizes, so the map
        // element has to come before them.
        m_tMapSize = CCSize((float)attrInt(attributes, "width"), (float)attrInt(attributes, "height"));
        m_tTileSize = CCSize((float)attrInt(attributes, "tilewidth"), (float)attrInt(attributes, "tileheight"));
        m_nParentElement = TMXPropertyMap;
    } else if (elementName == "tileset") {
        const std::string& externalSource = attr(attributes, "source");
        if (!externalSource.empty()) {
            // A tileset file naming yet another file would let a file refer
            // to itself without end.
            if (m_nExternalDepth > 0) {
                CCLog("CCTMXMapInfo: an external tileset may not name another one (%s)", externalSource.c_str());
                return;
            }
            std::string path = CCFileUtils::sharedFileUtils()->fullPathFromRelativePath(
                (relativeBase() + externalSource).c_str());
            // The folder the map's names are taken from (the map file's, or
            // the one given with a map's text) counts as the map's own.
            if (!CCFileUtils::isInsideGameFolders(path, (relativeBase() + ".").c_str())) {
                return;
            }
            // -1 records that the map gave no number, in which case the tileset file's own
            // firstgid is used.
            m_llExternalFirstGid = attr(attributes, "firstgid").empty() ? -1 : attrInt(attributes, "firstgid");
            // The depth must be raised before the nested parse, since it is what tells
            // startElement that the tileset it meets comes from an external file.
            m_nExternalDepth++;
            bool ok = parseWith(path.c_str(), NULL);
            m_nExternalDepth--;
            m_llExternalFirstGid = -1;
            // An unreadable tileset is only logged, so the map can still load. Tilesets added
            // before the nested parse failed stay in the array.
            if (!ok) {
                CCLog("CCTMXMapInfo: cannot read the external tileset %s", path.c_str());
            }
        } else {
            CCTMXTilesetInfo* tileset = new CCTMXTilesetInfo();
            tileset->m_sName = attr(attributes, "name");
            // Tiles of an external tileset are numbered from the first GID
            // that the referencing map gives; the tileset file normally has
            // none.
            if (m_nExternalDepth > 0 && m_llExternalFirstGid >= 0) {
                tileset->m_uFirstGid = (unsigned int)m_llExternalFirstGid;
            } else {
                tileset->m_uFirstGid = (unsigned int)attrInt(attributes, "firstgid");
            }
            tileset->m_uSpacing = (unsigned int)attrInt(attributes, "spacing");
            tileset->m_uMargin = (unsigned int)attrInt(attributes, "margin");
            tileset->m_tTileSize =
                CCSize((float)attrInt(attributes, "tilewidth"), (float)attrInt(attributes, "tileheight"));
            if (!m_pTilesets) {
                setTilesets(CCArray::create());
            }
            m_pTilesets->addObject(tileset);
            // The array holds its own reference, so the one from new is given up here; layers,
            // object groups and objects are handled the same way.
            tileset->release();
        }
    } else if (elementName == "tile") {
        CCTMXTilesetInfo* tileset = lastOf<CCTMXTilesetInfo>(m_pTilesets);
        if (!tileset) {
            CCLog("CCTMXMapInfo: a tile element outside a tileset is ignored");
            return;
        }
        // Tile ids count from 0 inside their tileset while GIDs are map-wide: id 3 in a tileset
        // starting at GID 101 is GID 104. The value is kept because the tile's property elements
        // arrive later and look their dictionary up by it.
        m_uParentGID = tileset->m_uFirstGid + (unsigned int)attrInt(attributes, "id");
        if (m_pTileProperties && m_pTileProperties->getDictType() != kCCDictStr) {
            // Each tile element stores an empty dictionary under its GID, so a tile without
            // properties has an entry too, and a repeated GID starts afresh.
            m_pTileProperties->setObject(CCDictionary::create(), (int)m_uParentGID);
        }
        m_nParentElement = TMXPropertyTile;
    } else if (elementName == "layer") {
        CCTMXLayerInfo* layer = new CCTMXLayerInfo();
        layer->m_sName = attr(attributes, "name");
        int width = attrInt(attributes, "width");
        int height = attrInt(attributes, "height");
        // After a refusal the record is still added, so that the layer's later data and property
        // elements find this layer as the last one and not the one before it.
        if (!acceptableLayerSize((float)width, (float)height)) {
            refuse("layer '%s' has an unsupported size of %d x %d tiles", layer->m_sName.c_str(), width, height);
        }
        layer->m_tLayerSize = CCSize((float)width, (float)height);
        // A missing attribute counts as visible; only the exact text "0" hides the layer.
        layer->m_bVisible = attr(attributes, "visible") != "0";
        const std::string& opacity = attr(attributes, "opacity");
        if (opacity.empty()) {
            layer->m_cOpacity = 255;
        } else {
            // The low byte of the integer part, also for values far outside
            // 0..1.
            long long value = truncated(255.0 * atof(opacity.c_str()));
            layer->m_cOpacity = (unsigned char)(value & 0xFF);
        }
        layer->m_tOffset = CCPoint(attrFloat(attributes, "x"), attrFloat(attributes, "y"));
        if (!m_pLayers) {
            setLayers(CCArray::create());
        }
        m_pLayers->addObject(layer);
        layer->release();
        m_nParentElement = TMXPropertyLayer;
    } else if (elementName == "objectgroup") {
        CCTMXObjectGroup* objectGroup = new CCTMXObjectGroup();
        objectGroup->setGroupName(attr(attributes, "name").c_str());
        // The group's offset is written in tiles and kept in pixels: x = 2 with tiles 32 wide
        // becomes 64.
        objectGroup->setPositionOffset(CCPoint(attrFloat(attributes, "x") * m_tTileSize.width,
                                               attrFloat(attributes, "y") * m_tTileSize.height));
        if (!m_pObjectGroups) {
            setObjectGroups(CCArray::create());
        }
        m_pObjectGroups->addObject(objectGroup);
        objectGroup->release();
        m_nParentElement = TMXPropertyObjectGroup;
    } else if (elementName == "image") {
        CCTMXTilesetInfo* tileset = lastOf<CCTMXTilesetInfo>(m_pTilesets);
        if (!tileset) {
            CCLog("CCTMXMapInfo: an image element outside a tileset is ignored");
            return;
        }
        tileset->m_sSourceImage = relativeBase() + attr(attributes, "source");
        if (!CCFileUtils::isInsideGameFolders(tileset->m_sSourceImage, (relativeBase() + ".").c_str())) {
            // No image: the layers of this tile set are refused when built.
            tileset->m_sSourceImage.clear();
        }
    } else if (elementName == "data") {
        const std::string& encoding = attr(attributes, "encoding");
        const std::string& compression = attr(attributes, "compression");
        // Each data element says how its own text is encoded.
        m_nLayerAttribs = TMXLayerAttribNone;
        if (encoding == "base64") {
            m_nLayerAttribs |= TMXLayerAttribBase64;
            // From here until the end of the data element, textHandler collects text.
            m_bStoringCharacters = true;
            if (compression == "gzip") {
                m_nLayerAttribs |= TMXLayerAttribGzip;
            } else if (compression == "zlib") {
                m_nLayerAttribs |= TMXLayerAttribZlib;
            } else if (!compression.empty()) {
                refuse("unsupported tile data compression '%s'", compression.c_str());
            }
        }
        // Any encoding other than base64, or none, leaves the flags empty. endElement then sees no
        // base64 flag and does not try to decode.
        if (m_nLayerAttribs == TMXLayerAttribNone) {
            refuse("tile data encoded as '%s' is not supported (base64 only)",
                   encoding.empty() ? "xml" : encoding.c_str());
        }
    } else if (elementName == "object") {
        CCTMXObjectGroup* objectGroup = lastOf<CCTMXObjectGroup>(m_pObjectGroups);
        if (!objectGroup) {
            CCLog("CCTMXMapInfo: an object outside an object group is ignored");
            return;
        }
        CCDictionary* dict = new CCDictionary();
        static const char* const kCopied[] = {"name", "type", "width", "height", "gid"};
        for (size_t i = 0; i < sizeof(kCopied) / sizeof(kCopied[0]); i++) {
            // Every object gets all five keys; an attribute missing from the file is stored as an
            // empty string.
            dict->setObject(newString(attr(attributes, kCopied[i])), kCopied[i]);
        }
        // From the file's top-left origin to the engine's bottom-left one.
        const CCPoint& offset = objectGroup->getPositionOffset();
        long long x = (long long)attrInt(attributes, "x") + truncated(offset.x);
        // The result is the object's bottom edge measured from the bottom of the map. With 10 rows
        // of 32 pixels, no group offset, y = 64 and height = 32, it is 320 - 64 - 32 = 224. The
        // sums are made in long long because the int attributes may sit at their limits.
        long long y = truncated((double)m_tMapSize.height * m_tTileSize.height)
                      - (truncated(offset.y) + attrInt(attributes, "y")) - attrInt(attributes, "height");
        dict->setObject(CCString::createWithFormat("%lld", x), "x");
        dict->setObject(CCString::createWithFormat("%lld", y), "y");
        if (!objectGroup->getObjects()) {
            objectGroup->setObjects(CCArray::create());
        }
        objectGroup->getObjects()->addObject(dict);
        dict->release();
        m_nParentElement = TMXPropertyObject;
    } else if (elementName == "property") {
        const std::string& propertyName = attr(attributes, "name");
        CCString* value = newString(attr(attributes, "value"));
        // The property goes to the most recent record of the kind that m_nParentElement names. A
        // missing record or dictionary drops the property silently, as does a parent of none.
        switch (m_nParentElement) {
        case TMXPropertyMap:
            setNamed(m_pProperties, propertyName, value);
            break;
        case TMXPropertyLayer: {
            CCTMXLayerInfo* layer = lastOf<CCTMXLayerInfo>(m_pLayers);
            if (layer) {
                setNamed(layer->getProperties(), propertyName, value);
            }
            break;
        }
        case TMXPropertyObjectGroup: {
            CCTMXObjectGroup* objectGroup = lastOf<CCTMXObjectGroup>(m_pObjectGroups);
            if (objectGroup) {
                setNamed(objectGroup->getProperties(), propertyName, value);
            }
            break;
        }
        case TMXPropertyObject: {
            CCTMXObjectGroup* objectGroup = lastOf<CCTMXObjectGroup>(m_pObjectGroups);
            CCDictionary* object =
                objectGroup ? lastOf<CCDictionary>(objectGroup->getObjects()) : NULL;
            setNamed(object, propertyName, value);
            break;
        }
        case TMXPropertyTile:
            setNamed(tileDictionary(m_pTileProperties, m_uParentGID), propertyName, value);
            break;
        default:
            break;
        }
    }
    // "polygon", "polyline" and anything else: nothing to keep.
}

// Decodes the collected text into the last layer's GID array: base64, then inflation if flagged,
// then four bytes per GID. The layer is touched only at the very end, so a failure leaves its
// array as it was, and each exit, by return or exception, frees the buffers made so far.
void CCTMXMapInfo::readTileData()
{
    CCTMXLayerInfo* layer = lastOf<CCTMXLayerInfo>(m_pLayers);
    if (!layer) {
        refuse("tile data outside a layer");
        return;
    }
    // The size or the compression may already have been refused, so nothing is allocated for a map
    // that will fail anyway.
    if (m_bRefused) {
        return;
    }
    // Ensures that both sides are positive and the cell count is bounded before they are turned
    // into the allocation size below.
    if (!acceptableLayerSize(layer->m_tLayerSize.width, layer->m_tLayerSize.height)) {
        refuse("layer '%s' has an unsupported size", layer->m_sName.c_str());
        return;
    }
    // A layer of 20 x 10 tiles has 200 cells and must supply 800 bytes.
    const size_t cells = (size_t)layer->m_tLayerSize.width * (size_t)layer->m_tLayerSize.height;
    const size_t expected = cells * 4;

    unsigned char* buffer = NULL;
    int length = base64Decode((unsigned char*)&m_sCurrentString[0], (unsigned int)m_sCurrentString.size(), &buffer);
    if (length <= 0 || buffer == NULL) {
        refuse("the tile data of layer '%s' is not base64", layer->m_sName.c_str());
        return;
    }
    if (m_nLayerAttribs & (TMXLayerAttribGzip | TMXLayerAttribZlib)) {
        unsigned char* inflated = NULL;
        int inflatedLength;
        try {
            inflatedLength = ZipUtils::ccInflateMemoryWithHint(buffer, (unsigned int)length, &inflated,
                                                               (unsigned int)expected);
        } catch (...) {
            // Out of memory (std::bad_alloc): the decoded bytes go too.
            delete[] buffer;
            throw;
        }
        // errno is read before delete[] runs, because later calls may change it. It only selects
        // which message is logged.
        const bool noMemory = inflated == NULL && errno == ENOMEM;
        delete[] buffer;
        // From here on buffer holds the raw GID bytes whether or not the data was compressed, so
        // the rest of the method needs no second path.
        buffer = inflated;
        length = inflatedLength;
        if (buffer == NULL || length <= 0) {
            refuse(noMemory ? "not enough memory to inflate the tile data of layer '%s'"
                            : "the tile data of layer '%s' cannot be inflated",
                   layer->m_sName.c_str());
            delete[] buffer;
            return;
        }
    }
    // The length must match exactly: the loop below reads up to byte cells * 4 - 1 without further
    // checks, and surplus bytes would mean that the size and the data disagree.
    if ((size_t)length != expected) {
        refuse("layer '%s' holds %d bytes of tile data, not %u x %u GIDs", layer->m_sName.c_str(), length,
               (unsigned int)layer->m_tLayerSize.width, (unsigned int)layer->m_tLayerSize.height);
        delete[] buffer;
        return;
    }

    unsigned int* tiles;
    try {
        tiles = new unsigned int[cells];
    } catch (...) {
        delete[] buffer; // out of memory (std::bad_alloc)
        throw;
    }
    for (size_t i = 0; i < cells; i++) {
        const unsigned char* p = buffer + i * 4;
        // GIDs are stored low byte first, and assembling them by shifts gives the same value on
        // any byte order. Bytes 05 01 00 00 make 0x105, or 261.
        tiles[i] = (unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16)
                   | ((unsigned int)p[3] << 24);
    }
    delete[] buffer;
    // A second data element in the same layer replaces the first one's array, which is freed only
    // if the layer info owns it.
    if (layer->m_bOwnTiles) {
        delete[] layer->m_pTiles;
    }
    layer->m_pTiles = tiles;
    layer->m_bOwnTiles = true;
}

void CCTMXMapInfo::endElement(void* ctx, const char* name)
{
    CC_UNUSED_PARAM(ctx);
    if (name == NULL) {
        return;
    }
    std::string elementName = name;

    // The flags still describe the data element being closed, as only the next data start resets
    // them.
    if (elementName == "data" && (m_nLayerAttribs & TMXLayerAttribBase64)) {
        m_bStoringCharacters = false;
        readTileData();
        // Without this the next layer's text would be appended to this one's.
        m_sCurrentString = "";
    } else if (elementName == "map" || elementName == "layer" || elementName == "objectgroup"
               || elementName == "object") {
        // A property met after one of these closes has no owner and is ignored, until another
        // element sets a parent.
        m_nParentElement = TMXPropertyNone;
    }
}

void CCTMXMapInfo::textHandler(void* ctx, const char* ch, int len)
{
    CC_UNUSED_PARAM(ctx);
    // A parser may deliver one text run in several pieces, so they are appended. Text outside a
    // base64 data element, such as indentation, is skipped.
    if (m_bStoringCharacters && ch != NULL && len > 0) {
        m_sCurrentString.append(ch, (size_t)len);
    }
}

// ---- accessors

#define TMX_RETAINING_SETTER(type, member, name) \
    void CCTMXMapInfo::set##name(type var) \
    { \
        CC_SAFE_RETAIN(var); \
        CC_SAFE_RELEASE(member); \
        member = var; \
    }

// The generated setters retain the new object before releasing the old one, so passing the object
// already held cannot destroy it. NULL is accepted and empties the member; startElement creates a
// missing layer, tileset or object group array when it next needs one.
TMX_RETAINING_SETTER(CCArray*, m_pLayers, Layers)
TMX_RETAINING_SETTER(CCArray*, m_pTilesets, Tilesets)
TMX_RETAINING_SETTER(CCArray*, m_pObjectGroups, ObjectGroups)
TMX_RETAINING_SETTER(CCDictionary*, m_pProperties, Properties)
TMX_RETAINING_SETTER(CCDictionary*, m_pTileProperties, TileProperties)

#undef TMX_RETAINING_SETTER

NS_CC_END
