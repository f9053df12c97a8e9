# clean_folder.ps1 [-Jobs N]: cleans every *.m2v in the current folder that has no
# cleaned copy yet, N at a time (PowerShell 7), goes on past a failure and lists the
# failures at the end.
param([int]$Jobs = 1)
$failed = Get-ChildItem -File -Filter *.m2v |
    Where-Object { $_.Extension -ceq '.m2v' -and $_.Name -notlike '*.CLEANED.m2v' -and
        -not (Test-Path -LiteralPath ($_.FullName -creplace '\.m2v$', '.CLEANED.m2v')) } |
    ForEach-Object -ThrottleLimit $Jobs -Parallel {
        $report = @(& vindrel $_.FullName)
        Write-Host "$($_.Name): $(@($report -match '^(Dateigroesse|Fehler): ')[-1])"
        if ($LASTEXITCODE -ne 0) { $_.Name }
    }
if ($failed) {
    'Fehlgeschlagen:'
    $failed
    exit 1
}
