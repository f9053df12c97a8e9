#!/usr/bin/env bash
# Fails on a message that the program can print but its documents do not list: every
# text in the sources that begins with "Fehler: " or "Hinweis: " must stand in the
# manual page and in the Windows guide. A placeholder such as %s stands for any word;
# line breaks, font changes and quotes in the documents do not count.
#   check_messages.sh SOURCE_FOLDER PAGE GUIDE
set -euo pipefail
export LC_ALL=C.UTF-8
exec perl -CSDA -e '
use strict;
use utf8;
use warnings;
my ($sources, $page, $guide) = @ARGV;

sub text_of {
    my ($name) = @_;
    open my $file, "<:encoding(UTF-8)", $name or die "check_messages: $name: $!\n";
    local $/;
    my $text = <$file>;
    return $text;
}

# One line of running text, without quotes and with single spaces.
sub plain {
    my ($text) = @_;
    $text =~ tr/"//d;
    $text =~ s/\s+/ /g;
    return $text;
}

my %umlaut = (a => "ä", o => "ö", u => "ü", A => "Ä", O => "Ö", U => "Ü");
sub page_text {
    my $text = text_of($page);
    $text =~ s/\\\(:([aouAOU])/$umlaut{$1}/g;
    $text =~ s/\\\(ss/ß/g;
    $text =~ s/\\\(aq/\x27/g;
    $text =~ s/\\\(ti/~/g;
    $text =~ s/\\f[BIRP]//g;
    $text =~ s/\\&//g;
    $text =~ s/\\-/-/g;
    $text =~ s/\\e/\\/g;
    # The macro that begins a line, such as .B or .TP.
    $text =~ s/^\.[A-Za-z]+ ?//mg;
    return plain($text);
}

my %documents = ($page => page_text(), $guide => plain(text_of($guide)));

my @files = sort split /\n/, `find "$sources" -type f \\( -name "*.cpp" -o -name "*.h" \\)`;
my %messages;
for my $file (@files) {
    my $code = text_of($file);
    # Comments go; string literals that follow each other are one text.
    $code =~ s{("(?:[^"\\\n]|\\.)*")|//[^\n]*|/\*.*?\*/}{defined $1 ? $1 : ""}gse;
    $code =~ s/"\s*\n\s*"//g;
    while ($code =~ /"((?:[^"\\\n]|\\.)*)"/g) {
        for my $line (split /\\n/, $1) {
            $messages{$line} //= $file if $line =~ /^(Fehler|Hinweis): /;
        }
    }
}
die "check_messages: no messages found under $sources\n" unless %messages;

my $missing = 0;
for my $message (sort keys %messages) {
    my $pattern = quotemeta(plain($message));
    $pattern =~ s/\\%[sd]/\\S+/g;
    for my $document (sort keys %documents) {
        next if $documents{$document} =~ /$pattern/;
        print "check_messages: $document does not list \"$message\" ($messages{$message})\n";
        $missing = 1;
    }
}
exit $missing;
' "$@"
