#pragma once

// What the host tests share: each product as a host sees it (names, default texts and the VST3 IDs
// hosts store, which never change), loading a built or installed bundle through JUCE's plug-in
// hosting, and driving it as a host does.
#include "AudioMeasure.h"
#include "BlockRunner.h"
#include "KeyVoices.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <regex>
#include <thread>


struct Parameter
{
    const char* name;
    const char* id;          // the processor's, as the renderer's options take it
    const char* defaultText; // as the plug-in writes it
    const char* vst3Id;      // the hashed ID hosts store automation under: stable across versions
};

struct Product
{
    const char* name;     // what a host shows
    const char* fileName; // the bundles': <fileName>.vst3, <fileName>.lv2
    const char* builtVst3Folder;
    const char* builtLv2Folder;
    const char* lv2Uri;
    std::vector<Parameter> parameters;
    const char* defaultState; // the XML of the state a fresh instance saves
    bool takesMidi = false;
};

inline const Product harlox {
    "Harlox", "Harlox", HARLOX_VST3_FOLDER, HARLOX_LV2_FOLDER, HARLOX_LV2_URI,
    { { "Low Interval", "loInterval", "P8", "2122457960" }, { "Low Vol", "loVol", "0.00", "103133264" }, { "High Interval", "hiInterval", "P5", "868336870" },
      { "High Vol", "hiVol", "0.00", "99260434" }, { "Input", "input", "0.00", "100358090" }, { "Mix", "mix", "100.00", "108124" },
      { "Output", "output", "0.00", "1141971201" } },
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS><PARAM id=\"hiInterval\" value=\"6.0\"/>"
    "<PARAM id=\"hiVol\" value=\"0.0\"/><PARAM id=\"input\" value=\"0.0\"/><PARAM id=\"loInterval\" value=\"11.0\"/>"
    "<PARAM id=\"loVol\" value=\"0.0\"/><PARAM id=\"mix\" value=\"100.0\"/><PARAM id=\"output\" value=\"0.0\"/></PARAMS>"
};

inline const Product harloxKey {
    "Harlox Key", "HarloxKey", HARLOX_KEY_VST3_FOLDER, HARLOX_KEY_LV2_FOLDER, HARLOX_KEY_LV2_URI,
    { { "Key", "key", "C", "106079" }, { "Scale", "scale", "Major", "109250890" }, { "Low Step", "loStep", "6th", "1049562863" },
      { "Low Vol", "loVol", "0.00", "103133264" }, { "High Step", "hiStep", "3rd", "929505133" }, { "High Vol", "hiVol", "0.00", "99260434" },
      { "Input", "input", "0.00", "100358090" }, { "Mix", "mix", "100.00", "108124" }, { "Output", "output", "0.00", "1141971201" },
      { "Voice 3 Step", "v3Step", "Off", "1280443113" }, { "Voice 3 Vol", "v3Vol", "0.00", "110581014" },
      { "Voice 4 Step", "v4Step", "Off", "1281366634" }, { "Voice 4 Vol", "v4Vol", "0.00", "110610805" }, { "Low Pan", "loPan", "L30", "103127066" },
      { "High Pan", "hiPan", "R30", "99254236" }, { "Voice 3 Pan", "v3Pan", "L60", "110574816" }, { "Voice 4 Pan", "v4Pan", "R60", "110604607" },
      { "Low Formant", "loFormant", "0.00", "1381558176" }, { "High Formant", "hiFormant", "0.00", "301997666" },
      { "Voice 3 Formant", "v3Formant", "0.00", "1144961382" }, { "Voice 4 Formant", "v4Formant", "0.00", "740288069" },
      { "Humanize", "humanize", "0.00", "540937479" }, { "Harmony", "harmony", "Key", "696768774" }, { "Latch", "latch", "Off", "102744644" } },
    nullptr,
    true
};

struct Case
{
    const Product* product;
    std::string format;
};

inline void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.product->name << " " << c.format;
}

// The built bundles, or installed ones in the folders HARLOX_VST3_FOLDER and HARLOX_LV2_FOLDER name.
inline juce::String location (const char* variable, const char* built)
{
    const auto* installed = std::getenv (variable);
    return installed != nullptr ? installed : built;
}

inline juce::File lv2Bundle (const Product& product)
{
    return juce::File (location ("HARLOX_LV2_FOLDER", product.builtLv2Folder)).getChildFile (juce::String (product.fileName) + ".lv2");
}

// Prepares like a host and lets the plug-in's latency report arrive (VST3 sends it asynchronously).
inline void prepare (juce::AudioPluginInstance& instance, double rate, int block)
{
    instance.prepareToPlay (rate, block);
    // A VST3's report comes through the message loop, later on a loaded machine: wait for it (one
    // that reports no latency once prepared only costs the wait). An LV2's comes with its first block.
    const auto vst3 = instance.getPluginDescription().pluginFormatName == "VST3";
    const auto giveUp = juce::Time::getMillisecondCounter() + 5000;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    while (vst3 && instance.getLatencySamples() == 0 && juce::Time::getMillisecondCounter() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// An instance of a product's plug-in in one format, prepared to play as a host would.
inline std::unique_ptr<juce::AudioPluginInstance> load (const Product& product, const std::string& format, double rate = 44100.0,
                                                  int block = 512)
{
    static juce::AudioPluginFormatManager formats;
    if (formats.getNumFormats() == 0)
        formats.addDefaultFormats();

    juce::OwnedArray<juce::PluginDescription> types;
    for (auto* f : formats.getFormats())
    {
        if (f->getName() == "VST3" && format == "VST3")
            f->findAllTypesForFile (types, juce::File (location ("HARLOX_VST3_FOLDER", product.builtVst3Folder))
                                               .getChildFile (juce::String (product.fileName) + ".vst3")
                                               .getFullPathName());
        if (f->getName() == "LV2" && format == "LV2")
        {
            f->searchPathsForPlugins (juce::FileSearchPath (lv2Bundle (product).getParentDirectory().getFullPathName()), true, false);
            f->findAllTypesForFile (types, product.lv2Uri);
        }
    }
    if (types.isEmpty())
        return nullptr;

    juce::String error;
    auto instance = formats.createPluginInstance (*types[0], rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    if (instance != nullptr)
        prepare (*instance, rate, block);
    return instance;
}

inline juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

inline std::vector<std::vector<float>> process (juce::AudioPluginInstance& instance,
                                                const std::vector<std::vector<float>>& input, const std::vector<int>& blockSizes,
                                                const juce::MidiBuffer& track = {})
{
    // Parameter changes reach an LV2 instance with its next block.
    return runInBlocks (instance, input, blockSizes, track);
}

// One silent block, as a host's first: an LV2 takes the parameters set so far with a block, and
// reports its latency only once it has run one (a VST3 reports it when prepared).
inline void playSilentBlock (juce::AudioPluginInstance& instance, int block)
{
    const std::vector<float> silence ((size_t) block);
    process (instance, { silence, silence }, { block });
}

// One block at a time on a host's clock (sleeping out each block's real time), as an audio callback
// calls a plug-in; whatever a plug-in does in the background then has its real time, however slow
// the build (sanitizers).
inline std::vector<std::vector<float>> processAtHostPace (juce::AudioPluginInstance& instance,
                                                          const std::vector<std::vector<float>>& input, int block,
                                                          const juce::MidiBuffer& track = {})
{
    return runInBlocks (instance, input, { block }, track, true);
}

inline std::vector<float> noise (int length, float peak, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> d (-peak, peak);
    std::vector<float> x ((size_t) length);
    for (auto& v : x)
        v = d (random);
    return x;
}

// Sets a parameter by its value in the plug-in's own range (a choice by its index).
inline void setPlain (juce::AudioPluginInstance& instance, const juce::String& name, float value, float lowest, float highest)
{
    auto* p = parameter (instance, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost ((value - lowest) / (highest - lowest));
}

class Host : public ::testing::TestWithParam<Case>
{
protected:
    const Product& product() const { return *GetParam().product; }
    const std::string& format() const { return GetParam().format; }
    std::unique_ptr<juce::AudioPluginInstance> load (double rate = 44100.0, int block = 512) const
    {
        return ::load (product(), format(), rate, block);
    }
};
